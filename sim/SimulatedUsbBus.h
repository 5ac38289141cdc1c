#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/usb/UsbRegistry.h"
#include "sim/BusSettings.h"
#include "sim/DeviceConfiguration.h"
#include "sim/DeviceFunction.h"
#include "sim/SimulatedDevice.h"

namespace sim {

class BusCore;

// A USB bus of simulated devices behind the platform's registry interface,
// with controls to attach devices. Each device gets its own port (location
// IDs 0x00100000, 0x00200000, ...: bus 0, which no real bus is) and keeps it for good; every
// arrival gets new service identities, unique in the process. Every notification is posted to the
// main queue when its event happens.
class SimulatedUsbBus final : public platform::usb::UsbRegistry {
  public:
    explicit SimulatedUsbBus(BusSettings settings = {});
    ~SimulatedUsbBus() override;

    BusSettings settings() const;
    void setSettings(const BusSettings& settings);

    // Plugs in a device; the function, if any, receives what the host writes.
    std::shared_ptr<SimulatedDevice> attach(DeviceConfiguration configuration,
                                            std::shared_ptr<DeviceFunction> function = nullptr);
    // Plugs in one of the family's models (simulatedModelNames(), any letter
    // case) with a serial number of its own; none for an unknown model.
    std::shared_ptr<SimulatedDevice> attachModel(
        const QString& model, std::shared_ptr<DeviceFunction> function = nullptr);

    MatchingRegistration addInterfaceMatchedNotification(InterfaceMatch match,
                                                         ServicesCallback matched) override;
    platform::Subscription addInterfaceTerminatedNotification(InterfaceMatch match,
                                                              ServicesCallback terminated) override;
    platform::usb::IOReturn addInterestNotification(platform::usb::Service service,
                                                    InterestCallback callback,
                                                    platform::Subscription& registration) override;
    platform::usb::IOReturn createInterfaceInterface(
        platform::usb::Service interfaceService,
        std::shared_ptr<platform::usb::UsbInterface>& handle) override;
    platform::usb::IOReturn createDeviceInterface(
        platform::usb::Service deviceService,
        std::shared_ptr<platform::usb::UsbDevice>& handle) override;
    // "IOUSBInterface" or "IOUSBDevice" for an attached device's services,
    // empty for any other.
    QString serviceClassName(platform::usb::Service service) override;

  private:
    template <typename Subscriber>
    platform::Subscription cancelling(std::shared_ptr<Subscriber> subscriber) const;

    std::shared_ptr<BusCore> _core;
};

}  // namespace sim
