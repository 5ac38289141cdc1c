#include "cli/PrinterChoice.h"

#include "Classes/TBUSBPrinter.h"
#include "history/UpdateHistory.h"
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

QString noSuchPrinterText(const QString& name, const TBPrinters::PrinterList& printers) {
    QStringList there;
    for (const auto& printer : printers) {
        there.append(
            QStringLiteral("%1 (%2 %3)")
                .arg(printer->keyUSBdevice(),
                     inertText(printer->model().value_or(QStringLiteral("?"))),
                     inertText(printer->printerSerialNumber().value_or(QStringLiteral("-")))));
    }
    const QString none =
        platform::localized(QStringLiteral("no printer with the key or serial number %1"))
            .arg(inertText(name));
    return there.isEmpty() ? none + platform::localized(QStringLiteral("; no printer is attached"))
                           : platform::localized(QStringLiteral("%1; the printers: %2"))
                                 .arg(none, there.join(QStringLiteral(", ")));
}
