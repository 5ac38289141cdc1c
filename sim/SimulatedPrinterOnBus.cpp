/*
 * Builds a SimulatedPrinter from a model name or a given state and gives it its model's USB
 * identity. It then attaches the printer to the bus as the device function that receives the
 * host's writes. The device's serial number comes from the printer, not from the bus's own
 * numbering.
 */
#include "sim/SimulatedPrinterOnBus.h"

#include "sim/ModelIdentities.h"
#include "sim/printer/HostileStrings.h"
#include "sim/printer/PrinterDefaults.h"

namespace sim {

std::optional<SimulatedPrinterOnBus> attachSimulatedPrinter(SimulatedUsbBus& bus,
                                                            const QString& model) {
    auto state = defaultPrinterState(model);
    if (!state) {
        return std::nullopt;
    }
    return attachSimulatedPrinter(bus, std::move(*state));
}

std::optional<SimulatedPrinterOnBus> attachSimulatedPrinter(SimulatedUsbBus& bus,
                                                            PrinterState state,
                                                            bool refusesAccess) {
    // The empty serial number is a placeholder; the printer's serial replaces it below.
    auto identity = modelIdentity(state.model, QString());
    if (!identity) {
        return std::nullopt;
    }
    // Hostile-string printers swap in the product string and a device ID built from the
    // manufacturer, or from an empty one if there is none.
    if (state.hostileStrings) {
        identity->product = hostile::usbProduct();
        identity->deviceId = hostile::deviceId(identity->manufacturer.value_or(QString()));
    }
    auto printer = std::make_shared<SimulatedPrinter>(std::move(state));
    DeviceConfiguration configuration;
    configuration.identity = std::move(*identity);
    configuration.identity.serialNumber = printer->usbSerialNumber();
    configuration.refusesAccess = refusesAccess;
    auto device = bus.attach(std::move(configuration), printer);
    return SimulatedPrinterOnBus{std::move(device), std::move(printer)};
}

}  // namespace sim
