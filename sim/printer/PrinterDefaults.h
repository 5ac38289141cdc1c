#pragma once

#include <QString>
#include <optional>

#include "sim/printer/PrinterState.h"

namespace sim {

// The state a new printer of the named model (any letter case) starts
// with; none for a name outside the family.
std::optional<PrinterState> defaultPrinterState(const QString& model);

}  // namespace sim
