#pragma once

#include <cstdint>

namespace platform::usb {

// Result of every USB operation: 0 for success, otherwise one of the I/O Kit
// codes below, whatever the backend, so log lines name them the same way.
using IOReturn = std::int32_t;

constexpr IOReturn ioReturn(std::uint32_t code) { return static_cast<IOReturn>(code); }

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = ioReturn(0xE00002BC);
inline constexpr IOReturn kIOReturnNoMemory = ioReturn(0xE00002BD);
inline constexpr IOReturn kIOReturnNoResources = ioReturn(0xE00002BE);
inline constexpr IOReturn kIOReturnNoDevice = ioReturn(0xE00002C0);
inline constexpr IOReturn kIOReturnNotPrivileged = ioReturn(0xE00002C1);
inline constexpr IOReturn kIOReturnBadArgument = ioReturn(0xE00002C2);
inline constexpr IOReturn kIOReturnExclusiveAccess = ioReturn(0xE00002C5);
inline constexpr IOReturn kIOReturnUnsupported = ioReturn(0xE00002C7);
inline constexpr IOReturn kIOReturnNotOpen = ioReturn(0xE00002CD);
inline constexpr IOReturn kIOReturnTimeout = ioReturn(0xE00002D6);
inline constexpr IOReturn kIOReturnUnderrun = ioReturn(0xE00002E7);
inline constexpr IOReturn kIOReturnOverrun = ioReturn(0xE00002E8);
inline constexpr IOReturn kIOReturnAborted = ioReturn(0xE00002EB);
inline constexpr IOReturn kIOReturnNotResponding = ioReturn(0xE00002ED);
inline constexpr IOReturn kIOReturnNotFound = ioReturn(0xE00002F0);
inline constexpr IOReturn kIOUSBPipeStalled = ioReturn(0xE000404F);
// What a pipe or control transfer with time-outs returns when one expires.
inline constexpr IOReturn kIOUSBTransactionTimeout = ioReturn(0xE0004051);

}  // namespace platform::usb
