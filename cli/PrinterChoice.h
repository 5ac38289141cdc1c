#pragma once

#include <QString>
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

// Why name chose none: with the printers there are, and those the history
// recorded, to choose from.
QString noSuchPrinterText(const QString& name, const TBPrinters::PrinterList& printers,
                          const std::vector<history::Attempt>& recorded = {});

// For the commands that also read the history: why name names neither a
// printer there is nor one an attempt was made on; none when it names one.
std::optional<QString> unknownPrinterText(const QString& name,
                                          const TBPrinters::PrinterList& printers,
                                          const std::vector<history::Attempt>& recorded);
