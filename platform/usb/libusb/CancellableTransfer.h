#pragma once

#include <cstdint>

struct libusb_device_handle;

namespace platform::usb::libusb {

// Transfers as libusb's synchronous calls make them, with the same results,
// but run on the context's event thread so that the program's end can cancel
// one in flight instead of waiting out its time-out: a transfer asked for by
// a queue that has ended gives up with LIBUSB_ERROR_INTERRUPTED.
int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                 int length, int& transferred, unsigned int timeout);
int interruptTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                      int length, int& transferred, unsigned int timeout);
// The count moved, or a libusb error.
int controlTransfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                    std::uint16_t value, std::uint16_t index, unsigned char* data,
                    std::uint16_t length, unsigned int timeout);

}  // namespace platform::usb::libusb
