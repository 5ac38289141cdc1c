#pragma once

#include <QString>

#include "Classes/TBPrinters.h"

// How text lines are laid out: separated by tabs for a script, as they
// always were; or for a person at a terminal, aligned, with what a
// technician reads off the printer first.
enum class ListLayout { tabs, terminal };

// The listed printers, a line each (or a JSON array). In tabs and JSON: key,
// manufacturer, model, USB vendor, product and serial-number strings, USB
// status. On a terminal: serial number, model, firmware, key, USB status and
// printer status, under a header, within 80 columns for the usual values.
// In JSON the printers that cannot be listed follow, each with its
// "problem" (the listed ones have none); in text they are standard error's.
QString listPrinters(const TBPrinters::PrinterList& printers, bool json,
                     const std::vector<PrinterProblem>& problems = {},
                     ListLayout layout = ListLayout::tabs);
