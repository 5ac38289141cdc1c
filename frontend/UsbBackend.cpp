#include "frontend/UsbBackend.h"

#include "platform/foundation/SystemLog.h"
#include "platform/usb/CompositeRegistry.h"
#include "platform/usb/SharedRegistry.h"
#include "platform/usb/libusb/LibusbRegistry.h"

UsbBackend::UsbBackend(const QStringList& simulatedModels) {
    std::vector<std::shared_ptr<platform::usb::UsbRegistry>> members;
    QString failure;
    if (auto usb = platform::usb::libusb::LibusbRegistry::create(failure)) {
        members.push_back(std::move(usb));
    } else {
        platform::NSLog(QStringLiteral("USB printers cannot be reached: %1").arg(failure));
    }
    if (!simulatedModels.isEmpty()) {
        _bus = std::make_shared<sim::SimulatedUsbBus>();
        for (const QString& model : simulatedModels) {
            if (auto attached = sim::attachSimulatedPrinter(*_bus, model)) {
                _simulatedPrinters.push_back(std::move(*attached));
            }
        }
        members.push_back(_bus);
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
}
