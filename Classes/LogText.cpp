/*
 * Formats numbers, pointers and optional strings for the USB layer's log lines, and writes text to
 * standard error.
 */
#include "Classes/LogText.h"

#include <unistd.h>

#include "platform/foundation/WriteAll.h"
#include "support/CodeNames.h"
#include "support/InertText.h"

namespace LogText {

QString errorName(std::int32_t ioReturn) {
    return QString::fromUtf8(ioReturnName(ioReturn));
}

QString messageName(std::uint32_t message) {
    return QString::fromUtf8(ioMessageName(message));
}

QString hex(std::uint32_t value) {
    return QString::number(value, 16);
}

QString hex8(std::uint32_t value) {
    // Zero-padded to eight lowercase hex digits: 26 gives "0000001a".
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QString pointer(std::uintptr_t address) {
    // Lowercase hex after 0x; a null address gives "0x0".
    return QStringLiteral("0x") + QString::number(static_cast<quint64>(address), 16);
}

QString orNull(const std::optional<QString>& text) {
    return text ? inertText(*text) : QStringLiteral("(null)");
}

void writeToStandardError(const QString& text) {
    // The text goes through inertLines and is written as UTF-8 bytes in one writeAll call.
    platform::writeAll(STDERR_FILENO, inertLines(text).toUtf8());
}

}  // namespace LogText
