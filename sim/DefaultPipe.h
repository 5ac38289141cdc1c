#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"
#include "sim/DeviceConfiguration.h"

namespace sim {

// String descriptor indexes of the identity's strings; 0 stands for an absent one.
struct StringIndexes {
    std::uint8_t manufacturer = 0;
    std::uint8_t product = 0;
    std::uint8_t serialNumber = 0;
};
StringIndexes stringIndexesOf(const DeviceIdentity& identity);

// What the device answers to a request on its default pipe.
struct ControlAnswer {
    platform::usb::IOReturn result = platform::usb::kIOReturnSuccess;
    // For a device-to-host request: the bytes that move, at most wLength.
    QByteArray reply;
    // The printer-class SOFT_RESET was asked for.
    bool softReset = false;
};

// The standard string descriptors, the printer class's GET_DEVICE_ID and
// SOFT_RESET; every other request stalls.
ControlAnswer answerControlRequest(const DeviceConfiguration& configuration,
                                   const platform::usb::DeviceRequest& request);

}  // namespace sim
