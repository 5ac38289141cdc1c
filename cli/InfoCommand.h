#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

// Everything the window shows for each printer: identity, USB strings and
// status, the printer's own information and its model's colour tables. Text
// has the window's labels; JSON keys the values by their names.
// In JSON the printers that cannot be listed follow, as listPrinters has them.
QString describePrinters(const TBPrinters::PrinterList& printers, bool json,
                         const std::vector<PrinterProblem>& problems = {});
