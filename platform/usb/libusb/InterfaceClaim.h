#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/usb/IOReturn.h"

namespace platform::usb::libusb {

class DeviceHandle;
struct ServiceEntry;

// One client's device handle and its hold on one interface: the seizing
// claim, the release, and the quiet retries while another process holds the
// interface. Safe to use from the client's queue and the watch queue at once.
class InterfaceClaim {
  public:
    enum class Retry { keepWaiting, free, over };

    InterfaceClaim(std::shared_ptr<ServiceEntry> entry, std::uint8_t interfaceNumber);
    // Like a closing client, lets the interface go.
    ~InterfaceClaim();
    InterfaceClaim(const InterfaceClaim&) = delete;
    InterfaceClaim& operator=(const InterfaceClaim&) = delete;

    // The client's device handle, opened on first use.
    IOReturn handle(std::shared_ptr<DeviceHandle>& handle);
    // Detaches the kernel's printer driver from the interface and claims it.
    // When another process holds it: kIOReturnExclusiveAccess, and the claim
    // waits (startedWaiting tells whether this refusal began the wait).
    IOReturn seize(bool& startedWaiting);
    IOReturn release();
    bool holds() const;
    // One attempt while waiting. Free: the claim would succeed now (it is not
    // kept; the client opens again when told). Over: nothing to wait for.
    Retry retry();

  private:
    IOReturn openLocked();

    const std::shared_ptr<ServiceEntry> _entry;
    const std::uint8_t _interfaceNumber;
    mutable std::mutex _mutex;
    std::shared_ptr<DeviceHandle> _handle;
    bool _holds = false;
    bool _waiting = false;
};

}  // namespace platform::usb::libusb
