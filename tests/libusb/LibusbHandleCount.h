#pragma once

#include <cstdint>

namespace libusbtest {

// libusb handles this process holds open on the device with the address on
// bus. Counted where libusb opens and closes them, which the test binary
// wraps at link time: umockdev does not tell when a device node is closed.
int openLibusbHandles(std::uint8_t bus, std::uint8_t address);

}  // namespace libusbtest
