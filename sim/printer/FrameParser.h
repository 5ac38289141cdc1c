#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include "sim/printer/PrinterCommand.h"

namespace sim {

// One command frame as the printer took it off the wire.
struct ReceivedFrame {
    // The whole frame, header and payload.
    QByteArray raw;
    // Header bytes 2-7, as sent.
    QByteArray name;
    // Header bytes 8-23 without the spaces that fill the field.
    QByteArray subCommand;
    // The bytes that the length field declared.
    QByteArray payload;
    // None when the header names no command of the table.
    std::optional<PrinterCommand> command;
};

// A frame of which some bytes, not all, have arrived.
struct FrameInProgress {
    // None while the header is incomplete or names no command of the table.
    std::optional<PrinterCommand> command;
    qsizetype received = 0;
    // Header and payload; none while the length field has not arrived.
    std::optional<qsizetype> size;
};

// Cuts the bytes written to the bulk-OUT pipe into command frames: a 32-byte
// header (ESC, "P", command name, sub-command, length field) and as many
// payload bytes as the length field declares. The host may split a frame
// over several transfers or put several frames into one, so bytes are kept
// until their frame is complete.
class FrameParser {
  public:
    static constexpr qsizetype kHeaderSize = 32;

    // The frames that the bytes complete, in order.
    std::vector<ReceivedFrame> take(const QByteArray& bytes);
    // Drops a frame in progress, as a reset of the printer does.
    void clear() { _pending.clear(); }
    // None between frames.
    std::optional<FrameInProgress> inProgress() const;
    // Bytes that could not be part of a frame: anything before a frame's
    // start, and headers whose length field is neither eight digits nor
    // eight spaces. Kept for tests; a printer would simply drop them.
    QByteArray discarded() const { return _discarded; }

  private:
    // Drops bytes up to the next possible frame start; false when the
    // pending bytes hold none yet.
    bool skipToFrameStart();

    QByteArray _pending;
    QByteArray _discarded;
};

}  // namespace sim
