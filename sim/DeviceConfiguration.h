#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/usb/UsbTypes.h"
#include "sim/DeviceIdentity.h"

namespace sim {

// Everything a simulated device shows the host: identity, its one interface
// with its endpoints, and answers that tests replace byte for byte.
struct DeviceConfiguration {
    static constexpr std::uint8_t kPrinterClass = 7;
    static constexpr std::uint8_t kPrinterSubClass = 1;

    DeviceIdentity identity;
    std::uint8_t interfaceClass = kPrinterClass;
    std::uint8_t interfaceSubClass = kPrinterSubClass;
    // Pipe references 1..N follow this order.
    std::vector<platform::usb::PipeProperties> endpoints = {bulkEndpoint(platform::usb::kUSBOut, 1),
                                                            bulkEndpoint(platform::usb::kUSBIn, 2)};
    // String descriptor 0.
    std::vector<std::uint16_t> langIds = {0x0409};
    // Whole string descriptors by index, sent instead of the ones made from
    // the identity (truncated to the length asked for).
    std::map<std::uint8_t, QByteArray> rawStringDescriptors;
    // The whole GET_DEVICE_ID reply, length prefix included, sent instead of
    // the one made from the identity.
    std::optional<QByteArray> rawDeviceIdReply;
    // The host's user may not open the device, as a device node without the
    // permission: its descriptors are seen, but every open and control
    // request answers kIOReturnNotPrivileged.
    bool refusesAccess = false;

    static platform::usb::PipeProperties bulkEndpoint(std::uint8_t direction, std::uint8_t number) {
        return {direction, number, platform::usb::kUSBBulk, 512, 0};
    }
};

}  // namespace sim
