#pragma once

#include <QByteArrayView>
#include <QString>
#include <initializer_list>
#include <optional>

#include "support/KOVRIN_NSStringAdditions.h"

// The printer's IEEE 1284 device ID: two big-endian length bytes (counting
// themselves), then "KEY:value;" fields as UTF-8 text.
namespace protocol {

// The buffer a device ID request reads into: the largest reply there is.
inline constexpr qsizetype kDeviceIDBufferSize = 65535;

// The length the first two bytes declare; 0 when fewer came.
unsigned deviceIDDeclaredLength(QByteArrayView received);

// The text of a device ID reply, given the bytes received and nothing of the
// buffer past them: it ends at the declared length, at the bytes received or
// at a NUL, whichever comes first. "(null)" for a declared length of 0; none
// for fewer than two bytes or a text that is not UTF-8.
std::optional<QString> deviceIDText(QByteArrayView received);

// The part of string between prefix and terminator (either may be none),
// both included when inclusive. The string itself when it is none or empty;
// none when the prefix or the terminator is not found.
std::optional<QString> substringFromString(const std::optional<QString>& string,
                                           const std::optional<QString>& prefix,
                                           const std::optional<QString>& terminator,
                                           KOVRIN_NSStringAdditions::CompareOptions options,
                                           bool inclusive);

// The value of the first field found of those named by prefixes ("MFG:"),
// matched in any case, up to its semicolon; none when none is found.
std::optional<QString> deviceIDField(const QString& deviceID,
                                     std::initializer_list<const char*> prefixes);

}  // namespace protocol
