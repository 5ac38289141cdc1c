#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

// The listed printers, a line each (or a JSON array): key, manufacturer,
// model, USB vendor, product and serial-number strings, USB status. In JSON
// the printers that cannot be listed follow, each with its "problem" (the
// listed ones have none); in text they are standard error's.
QString listPrinters(const TBPrinters::PrinterList& printers, bool json,
                     const std::vector<PrinterProblem>& problems = {});
