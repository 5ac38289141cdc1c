#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

// The listed printers, a line each (or a JSON array): key, manufacturer,
// model, USB vendor, product and serial-number strings, USB status.
QString listPrinters(const TBPrinters::PrinterList& printers, bool json);
