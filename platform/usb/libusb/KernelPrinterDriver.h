#pragma once

#include <cstdint>

struct libusb_device_handle;

namespace platform::usb::libusb {

// Whether a print job is being written through the kernel's printer driver
// (usblp) on the interface: its /dev/usb/lp node is open. Taking the
// interface from the driver then would cut the job off, so the interface
// counts as held by another application until the job ends. usblp lets one
// opener in at a time, so an open it refuses as busy tells; false wherever
// that cannot be told (no usblp, or the user may not open its node).
bool printJobThroughKernelDriver(libusb_device_handle* handle, std::uint8_t interfaceNumber);

}  // namespace platform::usb::libusb
