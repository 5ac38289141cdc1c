/*
 * Holds the derived answers of a PrinterState: the status, the firmware version as a number,
 * whether the USB option exists, the USB serial string shown, and table lookup by number and
 * media.
 */
#include "sim/printer/PrinterState.h"

#include <algorithm>
#include <utility>

#include "sim/printer/HostileStrings.h"

namespace sim {
namespace {

const QString kUpdateModeStatus = QStringLiteral("FU00001");

// The leading run of digits and one point of the text ("02.03" is 2.03).
double leadingNumber(const QString& text) {
    qsizetype end = 0;
    bool point = false;
    while (end < text.size() && (text[end].isDigit() || (text[end] == u'.' && !point))) {
        point = point || text[end] == u'.';
        ++end;
    }
    return text.left(end).toDouble();
}

}  // namespace

double PrinterState::firmwareVersionNumber() const {
    return leadingNumber(firmwareVersion.trimmed().split(QLatin1Char(' ')).constLast());
}

QString PrinterState::statusAnswer() const {
    return updateMode ? kUpdateModeStatus : statusCode;
}

bool PrinterState::hasUsbSerialOption() const {
    // A model without the option gets false. A since-value of 0.0 holds for any firmware, since
    // versions read as zero or more.
    return usbSerialOptionSince && firmwareVersionNumber() >= *usbSerialOptionSince;
}

std::optional<QString> PrinterState::usbSerialNumberShown() const {
    if (hostileStrings) {
        return hostile::usbSerialNumber();
    }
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

ColourTable* PrinterState::colourTable(int number, const QByteArray& media) {
    // The const overload does the search. The const_cast is sound because this overload runs on a
    // non-const object.
    return const_cast<ColourTable*>(std::as_const(*this).colourTable(number, media));
}

}  // namespace sim
