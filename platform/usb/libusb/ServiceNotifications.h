#pragma once

#include <vector>

#include "platform/usb/RegistrySubscribers.h"
#include "platform/usb/libusb/ServiceTable.h"

namespace platform::usb::libusb {

// The registry's subscribers, told of its devices' comings and goings.
// Guarded by the registry's mutex.
class ServiceNotifications : public RegistrySubscribers {
  public:
    // The entry's interface services that the match takes.
    static std::vector<Service> matching(UsbRegistry::InterfaceMatch match,
                                         const ServiceEntry& entry);

    void postArrival(const ServiceEntry& entry) const;
    void postDeparture(const ServiceEntry& entry);
};

}  // namespace platform::usb::libusb
