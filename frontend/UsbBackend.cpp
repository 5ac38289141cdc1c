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

UsbBackend::UsbBackend(const QStringList& simulatedPrinters)
    : _bus(std::make_shared<sim::SimulatedUsbBus>()) {
    std::vector<std::shared_ptr<platform::usb::UsbRegistry>> members;
    QString failure;
    // A printer the user may not open is the front ends' to explain; the
    // backend's own line goes to the log.
    platform::usb::libusb::LibusbSettings settings;
    settings.reportProblem = [](const QString& line) { platform::NSLog(line); };
    if (auto usb = platform::usb::libusb::LibusbRegistry::create(failure, settings)) {
        members.push_back(std::move(usb));
    } else {
        _usbFailure = failure;
        platform::NSLog(QStringLiteral("USB printers cannot be reached: %1").arg(failure));
    }
    // Always there, so a simulated printer can be tried later in the run.
    members.push_back(_bus);
    for (const QString& printer : simulatedPrinters) {
        attachSimulatedPrinter(printer);
    }
    if (members.size() == 1) {
        platform::usb::setSharedRegistry(members.front());
    } else {
        platform::usb::setSharedRegistry(
            std::make_shared<platform::usb::CompositeRegistry>(std::move(members)));
    }
}

UsbBackend::~UsbBackend() {
    platform::usb::setSharedRegistry(nullptr);
    if (!_simulatedPrinters.empty()) {
        platform::setProgramRunner({});
    }
}

std::optional<sim::SimulatedPrinterOnBus> UsbBackend::attachSimulatedPrinter(
    const QString& printer) {
    QString error;
    if (!simulatedPrinterSetup(printer, error)) {
        platform::NSLog(error);
        return std::nullopt;
    }
    // Numbered as if it had been the last of --simulate, so a further
    // printer of a model gets a serial number of its own.
    _descriptions.append(printer);
    auto setup = std::move(simulatedPrinterSetups(_descriptions).back());
    auto attached = sim::attachSimulatedPrinter(*_bus, std::move(setup.state), setup.noAccess);
    if (!attached) {
        return std::nullopt;
    }
    _simulatedPrinters.push_back(*attached);
    platform::setProgramRunner(recordProgram);
    return attached;
}
