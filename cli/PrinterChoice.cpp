/*
 * Matches the name given with --printer against the printers on the bus and the update attempts
 * recorded in the history, and builds the names and messages that refer to printers. A printer
 * matches by its USB key or its serial number, compared ignoring case. Where a printer reports no
 * serial number, recordedSerialNumber supplies the one from the first recorded attempt at the same
 * key that has one. knownSerialNumber combines the two sources, and most functions here go through
 * it. The recorded attempts are read newest first, since the first match is taken. Strings that
 * come from printers or the history go through inertText before they appear in messages.
 */
#include "cli/PrinterChoice.h"

#include <algorithm>

#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

// An empty serial never matches, so a printer with no reported serial is named only by its key.
bool namesPrinter(const QString& name, const TBUSBPrinter& printer) {
    const auto serial = printer.printerSerialNumber();
    return printer.keyUSBdevice().compare(name, Qt::CaseInsensitive) == 0 ||
           (serial && !serial->isEmpty() && serial->compare(name, Qt::CaseInsensitive) == 0);
}

// The same rule applies to an attempt: one whose recorded serial is empty is named only by its
// device key.
bool namesAttempt(const QString& name, const history::Attempt& attempt) {
    return attempt.start.deviceKey.compare(name, Qt::CaseInsensitive) == 0 ||
           (!attempt.start.printerSerial.isEmpty() &&
            attempt.start.printerSerial.compare(name, Qt::CaseInsensitive) == 0);
}

// Keeps the list's order. Without a name every printer is copied; a name that matches none gives
// an empty list.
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

// Returns the serial of the first attempt at key (ignoring case) that recorded one. Attempts with
// an empty serial are skipped, so an older attempt's serial is used when the newer ones lack it.
QString recordedSerialNumber(const QString& key, const std::vector<history::Attempt>& recorded) {
    // Newest first: a printer that changed hands at a port is the newest one's.
    const auto knowing = std::ranges::find_if(recorded, [&key](const history::Attempt& attempt) {
        return attempt.start.deviceKey.compare(key, Qt::CaseInsensitive) == 0 &&
               !attempt.start.printerSerial.isEmpty();
    });
    return knowing == recorded.end() ? QString() : knowing->start.printerSerial;
}

// The printer's own serial wins even when the history has a different one; an empty reported
// serial counts as none.
QString knownSerialNumber(const TBUSBPrinter& printer,
                          const std::vector<history::Attempt>& recorded) {
    const QString serial = printer.printerSerialNumber().value_or(QString());
    return serial.isEmpty() ? recordedSerialNumber(printer.keyUSBdevice(), recorded) : serial;
}

// Differs from the two-argument overload in reading the serial through knownSerialNumber. A
// printer in its update mode is therefore still chosen by the serial last recorded at its key.
TBPrinters::PrinterList chosenPrinters(const TBPrinters::PrinterList& printers,
                                       const std::optional<QString>& name,
                                       const std::vector<history::Attempt>& recorded) {
    TBPrinters::PrinterList chosen;
    for (const auto& printer : printers) {
        if (!name || printer->keyUSBdevice().compare(*name, Qt::CaseInsensitive) == 0 ||
            knownSerialNumber(*printer, recorded).compare(*name, Qt::CaseInsensitive) == 0) {
            chosen.push_back(printer);
        }
    }
    return chosen;
}

// Starts from name itself, so the result is never empty. A recorded key is added once, compared
// ignoring case, when the serial recorded for it equals name. Example: the newest serial at key A
// is "X" and key B has another, so name "X" gives ["X", "A"]. recordedSerialNumber rescans the
// history for every attempt.
QStringList keysNamed(const QString& name, const std::vector<history::Attempt>& recorded) {
    QStringList keys{name};
    for (const history::Attempt& attempt : recorded) {
        const QString& key = attempt.start.deviceKey;
        if (!keys.contains(key, Qt::CaseInsensitive) &&
            recordedSerialNumber(key, recorded).compare(name, Qt::CaseInsensitive) == 0) {
            keys.append(key);
        }
    }
    return keys;
}

namespace {

// A missing model shows as "?" and a missing serial as "-". The key is inserted without inertText;
// the history-based caller in noSuchPrinterText makes it inert before passing it.
QString printerEntry(const QString& key, const QString& model, const QString& serial) {
    return QStringLiteral("%1 (%2 %3)")
        .arg(key, inertText(model.isEmpty() ? QStringLiteral("?") : model),
             inertText(serial.isEmpty() ? QStringLiteral("-") : serial));
}

}  // namespace

// Uses knownSerialNumber, so a printer in its update mode is listed with its recorded serial.
QString printerEntry(const TBUSBPrinter& printer, const std::vector<history::Attempt>& recorded) {
    return printerEntry(printer.keyUSBdevice(), printer.model().value_or(QString()),
                        knownSerialNumber(printer, recorded));
}

namespace {

// Given as a command to type: a serial number a shell would read as more
// than one word, or as anything but a word, is no name for it.
QString nameOf(const QString& key, const QString& serial) {
    // Only ASCII letters, digits, '-' and '_' count. "TKR500104" is returned as it is, while "TK
    // 500", a non-ASCII serial or an empty one gives the key.
    const bool plain = !serial.isEmpty() && std::ranges::all_of(serial, [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_');
    });
    return plain ? serial : key;
}

}  // namespace

QString printerName(const TBUSBPrinter& printer, const std::vector<history::Attempt>& recorded) {
    return nameOf(printer.keyUSBdevice(), knownSerialNumber(printer, recorded));
}

// Looks the key up exactly, case-sensitive, among the listed printers. A key no longer on the bus
// falls back to the serial recorded for it.
QString printerName(const QString& key, const TBPrinters::PrinterList& printers,
                    const std::vector<history::Attempt>& recorded) {
    const auto listed = std::ranges::find_if(
        printers, [&key](const auto& printer) { return printer->keyUSBdevice() == key; });
    return listed != printers.end() ? printerName(**listed, recorded)
                                    : nameOf(key, recordedSerialNumber(key, recorded));
}

// The serial starts from the history and is replaced by knownSerialNumber when the printer is
// listed. The model comes from the listed printer, else from the first recorded attempt at key
// with a model, else "?". Keys are compared exactly here, while recordedSerialNumber ignores case.
QString alertPrinterLine(const QString& key, const TBPrinters::PrinterList& printers,
                         const std::vector<history::Attempt>& recorded) {
    QString model;
    QString serial = recordedSerialNumber(key, recorded);
    const auto listed = std::ranges::find_if(
        printers, [&key](const auto& printer) { return printer->keyUSBdevice() == key; });
    if (listed != printers.end()) {
        model = (*listed)->model().value_or(QString());
        serial = knownSerialNumber(**listed, recorded);
    }
    if (model.isEmpty()) {
        const auto attempt = std::ranges::find_if(recorded, [&key](const history::Attempt& each) {
            return each.start.deviceKey == key && !each.start.model.isEmpty();
        });
        model = attempt == recorded.end() ? QStringLiteral("?") : attempt->start.model;
    }
    // Two separate messages, so a translation can word the case of an unknown serial by itself.
    return serial.isEmpty()
               ? platform::localized(QStringLiteral("Printer: %1, serial number unknown (%2)"))
                     .arg(inertText(model), key)
               : platform::localized(QStringLiteral("Printer: %1, serial number %2 (%3)"))
                     .arg(inertText(model), inertText(serial), key);
}

// Attached printers come first, in bus order, each with only the serial it reports. Each recorded
// key not seen yet follows, once.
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
        // contains is case-sensitive here. Each key is appended as soon as it is listed, so later
        // attempts at the same key are skipped.
        if (keys.contains(key)) {
            continue;
        }
        // One carried on in the update mode may not know the serial number.
        const auto knowing = std::ranges::find_if(recorded, [&key](const history::Attempt& each) {
            return each.start.deviceKey == key && !each.start.printerSerial.isEmpty();
        });
        // Prefers the attempt that knows a serial for both model and serial. Otherwise the current
        // attempt's start is used; its model may be empty, which shows as "?".
        const history::AttemptStart& start =
            knowing != recorded.end() ? knowing->start : attempt.start;
        keys.append(key);
        there.append(printerEntry(inertText(key), start.model, start.printerSerial));
    }
    const QString none =
        platform::localized(QStringLiteral("no printer with the key or serial number %1"))
            .arg(inertText(name));
    // With neither attached nor recorded printers, the message says that no printer is attached.
    return there.isEmpty() ? none + platform::localized(QStringLiteral("; no printer is attached"))
                           : platform::localized(QStringLiteral("%1; the printers: %2"))
                                 .arg(none, there.join(QStringLiteral(", ")));
}

// Gives none when name matches a printer on the bus by its reported key or serial, or any recorded
// attempt. Only otherwise is the full message built.
std::optional<QString> unknownPrinterText(const QString& name,
                                          const TBPrinters::PrinterList& printers,
                                          const std::vector<history::Attempt>& recorded) {
    const auto namesIt = [&name](const auto& one) { return namesAttempt(name, one); };
    if (!chosenPrinters(printers, name).empty() || std::ranges::any_of(recorded, namesIt)) {
        return std::nullopt;
    }
    return noSuchPrinterText(name, printers, recorded);
}
