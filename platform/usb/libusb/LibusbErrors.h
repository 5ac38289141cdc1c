#pragma once

#include "platform/usb/IOReturn.h"

namespace platform::usb::libusb {

// The platform code a libusb result stands for: 0 for success and for a
// non-negative count, the nearest I/O Kit code for an error.
IOReturn ioReturnFromLibusb(int result);

}  // namespace platform::usb::libusb
