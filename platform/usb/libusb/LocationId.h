#pragma once

#include <cstdint>
#include <span>

namespace platform::usb::libusb {

// The location ID the way the original platform numbers USB locations: the
// bus in the top byte, then one nibble per port from the root hub down. It
// depends only on where the device is plugged in, so a printer that leaves
// and returns at the same port keeps it. Six levels fit; a port number above
// 15 shows as 15.
std::uint32_t locationIdOf(std::uint8_t busNumber, std::span<const std::uint8_t> portNumbers);

}  // namespace platform::usb::libusb
