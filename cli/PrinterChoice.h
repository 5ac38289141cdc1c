#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

namespace history {
struct Attempt;
}

// --printer names a printer by its key or by its serial number, in any case.
bool namesPrinter(const QString& name, const TBUSBPrinter& printer);
// The same for the printer a recorded update attempt was made on.
bool namesAttempt(const QString& name, const history::Attempt& attempt);

// The printers name names; all of them when there is no name.
TBPrinters::PrinterList chosenPrinters(const TBPrinters::PrinterList& printers,
                                       const std::optional<QString>& name);

// Why name chose none: with the printers there are, to choose from.
QString noSuchPrinterText(const QString& name, const TBPrinters::PrinterList& printers);
