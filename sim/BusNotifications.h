#pragma once

#include "platform/usb/RegistrySubscribers.h"
#include "sim/DeviceRecord.h"

namespace sim {

// The bus's subscribers, told of its devices' comings and goings. Guarded by
// the bus mutex.
class BusNotifications : public platform::usb::RegistrySubscribers {
  public:
    static bool matches(platform::usb::UsbRegistry::InterfaceMatch match,
                        const DeviceRecord& device);

    void postArrival(const DeviceRecord& device) const;
    void postDeparture(const DeviceRecord& device);
};

}  // namespace sim
