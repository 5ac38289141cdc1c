#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Classes/TBPrinters.h"
#include "history/UpdateHistory.h"

// --printer names a printer by its key or by its serial number, in any case.
bool namesPrinter(const QString& name, const TBUSBPrinter& printer);
// The same for the printer a recorded update attempt was made on.
bool namesAttempt(const QString& name, const history::Attempt& attempt);

// The printers name names; all of them when there is no name.
TBPrinters::PrinterList chosenPrinters(const TBPrinters::PrinterList& printers,
                                       const std::optional<QString>& name);

// In its update mode a printer does not say its serial number: the one the
// history last recorded at its key stands in for it. Empty when none did.
QString recordedSerialNumber(const QString& key, const std::vector<history::Attempt>& recorded);
// The printer's serial number, or the one recorded for it; empty when neither says one.
QString knownSerialNumber(const TBUSBPrinter& printer,
                          const std::vector<history::Attempt>& recorded);
// The printers name names, one that does not say its serial number also by
// the one recorded for it; all of them when there is no name.
TBPrinters::PrinterList chosenPrinters(const TBPrinters::PrinterList& printers,
                                       const std::optional<QString>& name,
                                       const std::vector<history::Attempt>& recorded);
// The keys name may stand for before any printer has said its serial
// number: itself, and every key whose recorded serial number it is.
QStringList keysNamed(const QString& name, const std::vector<history::Attempt>& recorded);

// "F7A0010500100000 (MV-KR5 TKR500104)", as the printers are listed to choose from.
QString printerEntry(const TBUSBPrinter& printer, const std::vector<history::Attempt>& recorded);
// What --printer is best given to name the printer again: its serial
// number, or its key where none is known or it is no plain word.
QString printerName(const TBUSBPrinter& printer, const std::vector<history::Attempt>& recorded);
// The same for the printer at key, also where it has left the bus.
QString printerName(const QString& key, const TBPrinters::PrinterList& printers,
                    const std::vector<history::Attempt>& recorded);
// The line that says which printer an alert about the printer at key is
// about: its model and serial number, from the history where it has left
// the bus or does not say them.
QString alertPrinterLine(const QString& key, const TBPrinters::PrinterList& printers,
                         const std::vector<history::Attempt>& recorded);

// Why name chose none: with the printers there are, and those the history
// recorded, to choose from.
QString noSuchPrinterText(const QString& name, const TBPrinters::PrinterList& printers,
                          const std::vector<history::Attempt>& recorded = {});

// For the commands that also read the history: why name names neither a
// printer there is nor one an attempt was made on; none when it names one.
std::optional<QString> unknownPrinterText(const QString& name,
                                          const TBPrinters::PrinterList& printers,
                                          const std::vector<history::Attempt>& recorded);
