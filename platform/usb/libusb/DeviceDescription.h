#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"

struct libusb_device;

namespace platform::usb::libusb {

struct EndpointDescription {
    std::uint8_t address = 0;  // with the direction bit, as libusb takes it
    PipeProperties properties;
};

// One interface of the active configuration, in its first alternate setting.
struct InterfaceDescription {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    // Pipe references 1..N follow this order.
    std::vector<EndpointDescription> endpoints;
};

// What a device shows at its arrival; it cannot change until the device
// leaves, so it is read once and kept.
struct DeviceDescription {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t manufacturerStringIndex = 0;
    std::uint8_t productStringIndex = 0;
    std::uint8_t serialNumberStringIndex = 0;
    std::uint8_t configurationValue = 0;
    std::uint8_t busNumber = 0;
    std::uint8_t deviceAddress = 0;
    std::uint32_t locationId = 0;
    // Empty while the device is not configured.
    std::vector<InterfaceDescription> interfaces;

    // "bus 003 device 007 (ID f7a0:0105)", the way Linux tools name a device.
    QString displayName() const;
};

// Reads the descriptors libusb keeps for the device, without opening it, so
// it may run inside a hot-plug callback.
IOReturn describeDevice(libusb_device* device, DeviceDescription& description);

}  // namespace platform::usb::libusb
