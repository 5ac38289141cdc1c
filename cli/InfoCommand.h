#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

// Everything the window shows for each printer: identity, USB strings and
// status, the printer's own information and its model's colour tables.
QString describePrinters(const TBPrinters::PrinterList& printers, bool json);
