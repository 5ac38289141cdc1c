#pragma once

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"

namespace platform::usb {

// One client's handle to a whole USB device: resets and descriptor indexes.
class UsbDevice {
public:
    UsbDevice() = default;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;
    virtual ~UsbDevice() = default;

    virtual IOReturn usbDeviceOpen() = 0;
    virtual IOReturn usbDeviceClose() = 0;
    virtual IOReturn resetDevice() = 0;
    // The device leaves the bus and returns as a new device at the same location.
    virtual IOReturn usbDeviceReEnumerate(std::uint32_t options) = 0;
    virtual IOReturn usbGetManufacturerStringIndex(std::uint8_t& index) = 0;
    virtual IOReturn usbGetProductStringIndex(std::uint8_t& index) = 0;
    virtual IOReturn usbGetSerialNumberStringIndex(std::uint8_t& index) = 0;
};

}  // namespace platform::usb
