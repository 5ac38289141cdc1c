/*
 * Packs a USB bus number and the port path below it into one 32-bit location ID.
 */
#include "platform/usb/libusb/LocationId.h"

#include <algorithm>

namespace platform::usb::libusb {

std::uint32_t locationIdOf(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers) {
    constexpr std::uint8_t kLargestNibble = 0xF;
    std::uint32_t locationId = static_cast<std::uint32_t>(busNumber) << 24;
    int shift = 20;
    for (const std::uint8_t port : portNumbers) {
        // Shifts run 20, 16, 12, 8, 4, 0, so six ports fit and any seventh is dropped.
        if (shift < 0) {
            break;
        }
        // Example: bus 1, ports {2, 17} gives 0x01000000 | 2<<20 | 15<<16 = 0x012F0000.
        locationId |= static_cast<std::uint32_t>(std::min(port, kLargestNibble)) << shift;
        shift -= 4;
    }
    return locationId;
}

}  // namespace platform::usb::libusb
