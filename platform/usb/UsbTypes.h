#pragma once

#include <cstdint>

namespace platform::usb {

// A registry object (an interface or a device); equal values name the same
// object for as long as it is attached. 0 is none.
using Service = std::uint32_t;

inline constexpr std::uint8_t kUSBOut = 0;
inline constexpr std::uint8_t kUSBIn = 1;
inline constexpr std::uint8_t kUSBBulk = 2;

struct PipeProperties {
    std::uint8_t direction = 0;  // kUSBOut or kUSBIn
    std::uint8_t number = 0;     // endpoint number
    std::uint8_t transferType = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};

// A control request on the default pipe; wLenDone receives the count moved.
struct DeviceRequest {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
    void* pData = nullptr;
    std::uint32_t wLenDone = 0;
    std::uint32_t noDataTimeout = 0;      // ms
    std::uint32_t completionTimeout = 0;  // ms
};

}  // namespace platform::usb
