#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "sim/SimulatedDevice.h"
#include "sim/SimulatedUsbBus.h"
#include "sim/printer/SimulatedPrinter.h"

namespace sim {

// A device on the simulated bus with the printer that answers its frames.
struct SimulatedPrinterOnBus {
    std::shared_ptr<SimulatedDevice> device;
    std::shared_ptr<SimulatedPrinter> printer;
};

// Plugs in one of the family's models (any letter case) with a printer in
// its default state; its USB serial-number string is the one that printer
// shows. None for a name outside the family.
std::optional<SimulatedPrinterOnBus> attachSimulatedPrinter(SimulatedUsbBus& bus,
                                                            const QString& model);
// The same with a printer in the state given; refusesAccess makes a device
// the host's user may not open (DeviceConfiguration::refusesAccess).
std::optional<SimulatedPrinterOnBus> attachSimulatedPrinter(SimulatedUsbBus& bus,
                                                            PrinterState state,
                                                            bool refusesAccess = false);

}  // namespace sim
