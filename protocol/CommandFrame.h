#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "protocol/PrinterCommandCode.h"

namespace protocol {

inline constexpr qsizetype kFrameHeaderSize = 32;
// A frame's log dump stops here, so a firmware image shows only its start.
inline constexpr qsizetype kFrameDumpLimit = 64;
// The length field holds eight decimal digits.
inline constexpr qsizetype kLargestDeclarablePayload = 99'999'999;

// The payload length n a frame for code declares when given payloadSize bytes:
// the payload's size, a fixed 8 or 4, or 0 (the payload is then not sent).
qsizetype declaredPayloadLength(std::uint32_t code, qsizetype payloadSize);

// One command frame, ready for a single bulk write: the 32-byte header
// (ESC, "P", command string, blank-padded sub-command, length digits or
// blanks), then n payload bytes.
struct CommandFrame {
    QByteArray bytes;
    qsizetype declaredLength = 0;
    std::optional<QString> commandString;

    QByteArray dumpedBytes() const { return bytes.left(std::min(bytes.size(), kFrameDumpLimit)); }
};

// The frame for code and payload. None when n would not fit the length
// field; nothing should then be written at all, since a cut-down length
// would make the printer misread everything after the header.
std::optional<CommandFrame> commandFrame(std::uint32_t code, const QByteArray& payload = {});

}  // namespace protocol
