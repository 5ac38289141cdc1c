#pragma once

#include <QString>
#include <memory>

#include "platform/usb/UsbRegistry.h"
#include "platform/usb/libusb/LibusbSettings.h"

namespace platform::usb::libusb {

class LibusbCore;

// The machine's USB devices through libusb, behind the platform's registry
// interface. Arrivals and departures come from libusb's hot-plug support on a
// backend thread; every arrival gets new services, unique in the process.
// Messages it delivers: kIOMessageServiceIsTerminated when a device leaves,
// and kIOMessageServiceWasClosed when another process lets go of an interface
// that a client was refused. Linux tells nobody when a process tries to open
// or holds an interface, so the other messages never come from here.
class LibusbRegistry final : public UsbRegistry {
  public:
    // The registry with the devices already attached known; none, with the
    // reason in failure, when libusb cannot be used.
    static std::shared_ptr<LibusbRegistry> create(QString& failure, LibusbSettings settings = {});
    ~LibusbRegistry() override;

    MatchingRegistration addInterfaceMatchedNotification(InterfaceMatch match,
                                                         ServicesCallback matched) override;
    Subscription addInterfaceTerminatedNotification(InterfaceMatch match,
                                                    ServicesCallback terminated) override;
    IOReturn addInterestNotification(Service service, InterestCallback callback,
                                     Subscription& registration) override;
    IOReturn createInterfaceInterface(Service interfaceService,
                                      std::shared_ptr<UsbInterface>& handle) override;
    IOReturn createDeviceInterface(Service deviceService,
                                   std::shared_ptr<UsbDevice>& handle) override;
    // "IOUSBInterface" or "IOUSBDevice" for an attached device's services,
    // empty for any other.
    QString serviceClassName(Service service) override;

  private:
    explicit LibusbRegistry(std::shared_ptr<LibusbCore> core) : _core(std::move(core)) {}

    template <typename Subscriber>
    Subscription cancelling(std::shared_ptr<Subscriber> subscriber) const;

    std::shared_ptr<LibusbCore> _core;
};

}  // namespace platform::usb::libusb
