#pragma once

#include <cstdint>

namespace platform::usb::libusb {

// libusb has one time-out per transfer where the platform has two (no data
// at all, and the whole transfer): the shorter one that is set counts, and
// neither set means none.
constexpr unsigned int transferTimeout(std::uint32_t noDataTimeout,
                                       std::uint32_t completionTimeout) {
    if (noDataTimeout == 0 || completionTimeout == 0) {
        return noDataTimeout + completionTimeout;
    }
    return noDataTimeout < completionTimeout ? noDataTimeout : completionTimeout;
}

}  // namespace platform::usb::libusb
