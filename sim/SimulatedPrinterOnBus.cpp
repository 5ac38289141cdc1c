#include "sim/SimulatedPrinterOnBus.h"

#include "sim/ModelIdentities.h"

namespace sim {

std::optional<SimulatedPrinterOnBus> attachSimulatedPrinter(SimulatedUsbBus& bus,
                                                            const QString& model) {
    auto printer = SimulatedPrinter::ofModel(model);
    auto identity = modelIdentity(model, QString());
    if (!printer || !identity) {
        return std::nullopt;
    }
    DeviceConfiguration configuration;
    configuration.identity = std::move(*identity);
    configuration.identity.serialNumber = printer->usbSerialNumber();
    auto device = bus.attach(std::move(configuration), printer);
    return SimulatedPrinterOnBus{std::move(device), std::move(printer)};
}

}  // namespace sim
