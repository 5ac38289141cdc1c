#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/usb/UsbDevice.h"

namespace platform::usb::libusb {

class DeviceHandle;
class LibusbCore;
struct ServiceEntry;

// One client's handle to a whole libusb device, valid for the arrival it was
// made in. The open is exclusive among the application's clients (Linux has
// no such lock between processes); reset and re-enumeration need it.
class LibusbDevice final : public UsbDevice {
  public:
    LibusbDevice(std::shared_ptr<LibusbCore> core, std::shared_ptr<ServiceEntry> entry);
    ~LibusbDevice() override;

    IOReturn usbDeviceOpen() override;
    IOReturn usbDeviceClose() override;
    IOReturn resetDevice() override;
    // Linux gives an unprivileged process no way to make a device leave and
    // return; the nearest is a port reset, after which the device enumerates
    // again (and returns as a new device only if its descriptors changed).
    IOReturn usbDeviceReEnumerate(std::uint32_t options) override;
    IOReturn usbGetManufacturerStringIndex(std::uint8_t& index) override;
    IOReturn usbGetProductStringIndex(std::uint8_t& index) override;
    IOReturn usbGetSerialNumberStringIndex(std::uint8_t& index) override;

  private:
    IOReturn stringIndex(std::uint8_t described, std::uint8_t& index) const;
    // The open handle, when this client has the device open.
    std::shared_ptr<DeviceHandle> openHandle(IOReturn& result);

    // Declared first: the entry and the handle hold libusb objects.
    const std::shared_ptr<LibusbCore> _core;
    const std::shared_ptr<ServiceEntry> _entry;
    const std::uint64_t _client;
    std::mutex _mutex;
    std::shared_ptr<DeviceHandle> _handle;
};

}  // namespace platform::usb::libusb
