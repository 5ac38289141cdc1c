#include "platform/usb/libusb/LibusbErrors.h"

#include <libusb.h>

#include <array>

namespace platform::usb::libusb {
namespace {

struct Mapping {
    int libusbError;
    IOReturn code;
};

// The one place libusb's errors meet the platform's codes. libusb reports a
// time-out only for transfers, hence the transaction time-out; a refused
// claim is the other holder's exclusive access.
constexpr std::array kMappings = {
    Mapping{LIBUSB_ERROR_IO, kIOReturnNotResponding},
    Mapping{LIBUSB_ERROR_INVALID_PARAM, kIOReturnBadArgument},
    Mapping{LIBUSB_ERROR_ACCESS, kIOReturnNotPrivileged},
    Mapping{LIBUSB_ERROR_NO_DEVICE, kIOReturnNoDevice},
    Mapping{LIBUSB_ERROR_NOT_FOUND, kIOReturnNotFound},
    Mapping{LIBUSB_ERROR_BUSY, kIOReturnExclusiveAccess},
    Mapping{LIBUSB_ERROR_TIMEOUT, kIOUSBTransactionTimeout},
    Mapping{LIBUSB_ERROR_OVERFLOW, kIOReturnOverrun},
    Mapping{LIBUSB_ERROR_PIPE, kIOUSBPipeStalled},
    Mapping{LIBUSB_ERROR_INTERRUPTED, kIOReturnAborted},
    Mapping{LIBUSB_ERROR_NO_MEM, kIOReturnNoMemory},
    Mapping{LIBUSB_ERROR_NOT_SUPPORTED, kIOReturnUnsupported},
};

}  // namespace

IOReturn ioReturnFromLibusb(int result) {
    if (result >= 0) {
        return kIOReturnSuccess;
    }
    for (const Mapping& mapping : kMappings) {
        if (mapping.libusbError == result) {
            return mapping.code;
        }
    }
    return kIOReturnError;
}

}  // namespace platform::usb::libusb
