#include "sim/printer/PrinterState.h"

#include <algorithm>

namespace sim {
namespace {

// The firmware version as a number, as the host compares it: the leading
// run of digits and points of the text ("02.03" is 2.03).
double versionNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && (trimmed[end].isDigit() || trimmed[end] == u'.')) {
        ++end;
    }
    return trimmed.left(end).toDouble();
}

}  // namespace

bool PrinterState::hasUsbSerialOption() const {
    return usbSerialOptionSince && versionNumber(firmwareVersion) >= *usbSerialOptionSince;
}

std::optional<QString> PrinterState::usbSerialNumberShown() const {
    if (hasUsbSerialOption() && usbSerialOption) {
        return serialNumber;
    }
    return std::nullopt;
}

const ColourTable* PrinterState::colourTable(int number, const QByteArray& media) const {
    const auto found = std::find_if(
        colourTables.begin(), colourTables.end(),
        [&](const ColourTable& table) { return table.number == number && table.media == media; });
    return found == colourTables.end() ? nullptr : &*found;
}

}  // namespace sim
