#include "frontend/UsbBackend.h"

#include "frontend/SimulatedModels.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/CompositeRegistry.h"
#include "platform/usb/SharedRegistry.h"
#include "platform/usb/libusb/LibusbRegistry.h"

namespace {

platform::ProgramResult recordProgram(const QString& program, const QStringList& arguments) {
    platform::NSLog(QStringLiteral("simulated run, not running: %1 %2")
                        .arg(program, arguments.join(QLatin1Char(' '))));
    platform::ProgramResult result;
    result.started = true;
    result.exitCode = 0;
    return result;
}

}  // namespace

UsbBackend::UsbBackend(const QStringList& simulatedPrinters) {
    std::vector<std::shared_ptr<platform::usb::UsbRegistry>> members;
    QString failure;
    if (auto usb = platform::usb::libusb::LibusbRegistry::create(failure)) {
        members.push_back(std::move(usb));
    } else {
        platform::NSLog(QStringLiteral("USB printers cannot be reached: %1").arg(failure));
    }
    if (!simulatedPrinters.isEmpty()) {
        _bus = std::make_shared<sim::SimulatedUsbBus>();
        for (sim::PrinterState& state : simulatedPrinterStates(simulatedPrinters)) {
            if (auto attached = sim::attachSimulatedPrinter(*_bus, std::move(state))) {
                _simulatedPrinters.push_back(std::move(*attached));
            }
        }
        members.push_back(_bus);
        platform::setProgramRunner(recordProgram);
    }
    // Without any registry discovery logs that it has none and finds nothing.
    if (members.size() == 1) {
        platform::usb::setSharedRegistry(members.front());
    } else if (members.size() > 1) {
        platform::usb::setSharedRegistry(
            std::make_shared<platform::usb::CompositeRegistry>(std::move(members)));
    }
}

UsbBackend::~UsbBackend() {
    platform::usb::setSharedRegistry(nullptr);
    if (_bus) {
        platform::setProgramRunner({});
    }
}
