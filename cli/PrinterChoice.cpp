#include "cli/PrinterChoice.h"

#include <algorithm>

#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

bool namesPrinter(const QString& name, const TBUSBPrinter& printer) {
    const auto serial = printer.printerSerialNumber();
    return printer.keyUSBdevice().compare(name, Qt::CaseInsensitive) == 0 ||
           (serial && !serial->isEmpty() && serial->compare(name, Qt::CaseInsensitive) == 0);
}

bool namesAttempt(const QString& name, const history::Attempt& attempt) {
    return attempt.start.deviceKey.compare(name, Qt::CaseInsensitive) == 0 ||
           (!attempt.start.printerSerial.isEmpty() &&
            attempt.start.printerSerial.compare(name, Qt::CaseInsensitive) == 0);
}

TBPrinters::PrinterList chosenPrinters(const TBPrinters::PrinterList& printers,
                                       const std::optional<QString>& name) {
    TBPrinters::PrinterList chosen;
    for (const auto& printer : printers) {
        if (!name || namesPrinter(*name, *printer)) {
            chosen.push_back(printer);
        }
    }
    return chosen;
}

namespace {

QString printerEntry(const QString& key, const QString& model, const QString& serial) {
    return QStringLiteral("%1 (%2 %3)")
        .arg(key, inertText(model.isEmpty() ? QStringLiteral("?") : model),
             inertText(serial.isEmpty() ? QStringLiteral("-") : serial));
}

}  // namespace

QString noSuchPrinterText(const QString& name, const TBPrinters::PrinterList& printers,
                          const std::vector<history::Attempt>& recorded) {
    QStringList keys;
    QStringList there;
    for (const auto& printer : printers) {
        keys.append(printer->keyUSBdevice());
        there.append(printerEntry(printer->keyUSBdevice(), printer->model().value_or(QString()),
                                  printer->printerSerialNumber().value_or(QString())));
    }
    // A printer that has left the bus is still named by its recorded attempts.
    for (const history::Attempt& attempt : recorded) {
        const QString& key = attempt.start.deviceKey;
        if (keys.contains(key)) {
            continue;
        }
        // One carried on in the update mode may not know the serial number.
        const auto knowing = std::ranges::find_if(recorded, [&key](const history::Attempt& each) {
            return each.start.deviceKey == key && !each.start.printerSerial.isEmpty();
        });
        const history::AttemptStart& start =
            knowing != recorded.end() ? knowing->start : attempt.start;
        keys.append(key);
        there.append(printerEntry(inertText(key), start.model, start.printerSerial));
    }
    const QString none =
        platform::localized(QStringLiteral("no printer with the key or serial number %1"))
            .arg(inertText(name));
    return there.isEmpty() ? none + platform::localized(QStringLiteral("; no printer is attached"))
                           : platform::localized(QStringLiteral("%1; the printers: %2"))
                                 .arg(none, there.join(QStringLiteral(", ")));
}

std::optional<QString> unknownPrinterText(const QString& name,
                                          const TBPrinters::PrinterList& printers,
                                          const std::vector<history::Attempt>& recorded) {
    const auto namesIt = [&name](const auto& one) { return namesAttempt(name, one); };
    if (!chosenPrinters(printers, name).empty() || std::ranges::any_of(recorded, namesIt)) {
        return std::nullopt;
    }
    return noSuchPrinterText(name, printers, recorded);
}
