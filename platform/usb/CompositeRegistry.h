#pragma once

#include <memory>
#include <vector>

#include "platform/usb/UsbRegistry.h"

namespace platform::usb {

// Several registries seen as one, so simulated printers can sit beside real
// ones. Each member's services get services of the composite's own, which
// never collide and are never reused; handles made through the composite
// answer its services too.
class CompositeRegistry final : public UsbRegistry {
  public:
    explicit CompositeRegistry(std::vector<std::shared_ptr<UsbRegistry>> members);
    ~CompositeRegistry() override;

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
    QString serviceClassName(Service service) override;

    class ServiceMap;

  private:
    const std::vector<std::shared_ptr<UsbRegistry>> _members;
    const std::shared_ptr<ServiceMap> _services;
};

}  // namespace platform::usb
