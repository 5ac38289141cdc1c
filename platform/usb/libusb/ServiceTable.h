#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/usb/UsbTypes.h"
#include "platform/usb/libusb/DeviceDescription.h"

namespace platform::usb::libusb {

class LibusbContext;

// One arrival of a device: the libusb device, what it showed on arrival and
// the services it was given, a device service and one per interface. A
// device that returns is a new arrival with new services.
struct ServiceEntry {
    ServiceEntry(std::shared_ptr<LibusbContext> context, libusb_device* device,
                 DeviceDescription description);
    ~ServiceEntry();
    ServiceEntry(const ServiceEntry&) = delete;
    ServiceEntry& operator=(const ServiceEntry&) = delete;

    // The interface with this service; none for the device service.
    const InterfaceDescription* interfaceWith(Service service) const;

    const std::shared_ptr<LibusbContext> context;
    libusb_device* const device;  // a held reference
    const DeviceDescription description;
    const Service deviceService;
    // Parallel to description.interfaces.
    const std::vector<Service> interfaceServices;

    // Cleared once the device has left.
    std::atomic<bool> attached = true;
    // The rest is guarded by the registry's mutex.
    bool openFailureReported = false;
    std::optional<std::uint64_t> deviceOpenClient;
};

// The attached devices by service and by libusb device. Guarded by the
// registry's mutex.
class ServiceTable {
  public:
    std::shared_ptr<ServiceEntry> add(const std::shared_ptr<LibusbContext>& context,
                                      libusb_device* device, DeviceDescription description);
    // Takes the entry off the table and marks it gone.
    void remove(const std::shared_ptr<ServiceEntry>& entry);

    std::shared_ptr<ServiceEntry> withDevice(const libusb_device* device) const;
    // The attached entry with this device or interface service.
    std::shared_ptr<ServiceEntry> withService(Service service) const;
    const std::vector<std::shared_ptr<ServiceEntry>>& entries() const { return _entries; }

  private:
    std::vector<std::shared_ptr<ServiceEntry>> _entries;
};

}  // namespace platform::usb::libusb
