#pragma once

#include <memory>

#include "platform/usb/IOReturn.h"

struct libusb_device_handle;

namespace platform::usb::libusb {

class LibusbContext;
struct ServiceEntry;

// An open libusb device handle (a file descriptor of its own, so claims made
// through it are this client's); closed when the last owner lets go.
class DeviceHandle {
  public:
    // Opens the entry's device; kIOReturnNotPrivileged when the user may not.
    static IOReturn open(const ServiceEntry& entry, std::shared_ptr<DeviceHandle>& handle);
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    libusb_device_handle* get() const { return _handle; }

  private:
    DeviceHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle)
        : _context(std::move(context)), _handle(handle) {}

    const std::shared_ptr<LibusbContext> _context;
    libusb_device_handle* const _handle;
};

}  // namespace platform::usb::libusb
