#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Pieces of the USB layer's log lines, formatted the way the platform's
// format directives show them.
namespace LogText {

QString errorName(std::int32_t ioReturn);            // ioReturnName
QString messageName(std::uint32_t message);          // ioMessageName
QString hex(std::uint32_t value);                    // "%x"
QString hex8(std::uint32_t value);                   // "%.8x"
QString pointer(std::uintptr_t address);             // "%p"
QString orNull(const std::optional<QString>& text);  // "%@" of a string or null, inert

// A line written straight to standard error in one write, outside the system log.
void writeToStandardError(const QString& text);

}  // namespace LogText
