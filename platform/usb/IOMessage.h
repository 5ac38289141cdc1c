/*
 * Message codes carried by general-interest callbacks. RegistrySubscribers posts
 * kIOMessageServiceIsTerminated when a device departs, and other codes reach subscribers through
 * postInterest.
 */
#pragma once

#include <cstdint>

namespace platform::usb {

// Messages of a service's general-interest notification.
using IOMessage = std::uint32_t;

inline constexpr IOMessage kIOMessageServiceIsTerminated = 0xE0000010;
inline constexpr IOMessage kIOMessageServiceIsSuspended = 0xE0000020;
inline constexpr IOMessage kIOMessageServiceIsResumed = 0xE0000030;
inline constexpr IOMessage kIOMessageServiceIsRequestingClose = 0xE0000100;
inline constexpr IOMessage kIOMessageServiceIsAttemptingOpen = 0xE0000101;
inline constexpr IOMessage kIOMessageServiceWasClosed = 0xE0000110;
inline constexpr IOMessage kIOMessageServiceBusyStateChange = 0xE0000120;

}  // namespace platform::usb
