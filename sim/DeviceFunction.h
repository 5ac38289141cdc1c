#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>

#include "sim/DeviceIdentity.h"

namespace sim {

// What a device's function may ask of the device around it: bytes for the
// host, leaving and returning, and the identity shown on return. Nothing of
// pipes or services, so the same function can sit behind any bus.
class DeviceHost {
  public:
    DeviceHost() = default;
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;
    virtual ~DeviceHost() = default;

    // One transfer for the host; its next bulk IN reads take these bytes.
    // Off the bus, nothing reaches the host.
    virtual void sendToHost(const QByteArray& bytes) = 0;
    // Halts the bulk IN endpoint, as a device that refuses a request: every
    // read stalls until the host clears the halt.
    virtual void stallBulkIn() = 0;
    // Takes no more bulk OUT bytes for this long from now, busy with the
    // ones it has; the host's writes wait meanwhile. A bus that hands the
    // function each write whole has nothing left to hold back.
    virtual void holdBulkOut(std::chrono::milliseconds /*busy*/) {}
    // Off the bus until returnToBus.
    virtual void leaveBus() = 0;
    virtual void returnToBus() = 0;
    // Back at a USB location the device has not used before.
    virtual void returnToBusElsewhere() = 0;
    // Leaves now and comes back a short while later as a new device.
    virtual void reEnumerate() = 0;
    // The identity the device shows from its next arrival on the bus.
    virtual DeviceIdentity identity() const = 0;
    virtual void changeIdentity(const DeviceIdentity& identity) = 0;
    // Runs call after the delay, in turn with the function's other calls,
    // with a host valid during the call; on or off the bus alike.
    virtual void callLater(std::chrono::milliseconds delay,
                           std::function<void(DeviceHost&)> call) = 0;
};

// The device side of a simulated printer: what it does with the bytes the host
// writes. Calls are serialised per device; the host is valid during a call.
class DeviceFunction {
  public:
    DeviceFunction() = default;
    DeviceFunction(const DeviceFunction&) = delete;
    DeviceFunction& operator=(const DeviceFunction&) = delete;
    virtual ~DeviceFunction() = default;

    // One bulk OUT transfer, as the host wrote it.
    virtual void receivedFromHost(const QByteArray& bytes, DeviceHost& host) = 0;
    // The host reset the printer or the device; bytes not yet read are gone.
    virtual void wasReset(DeviceHost& /*host*/) {}
    // Power went off and on; the device is off the bus while this runs and
    // returns afterwards.
    virtual void poweredOn(DeviceHost& /*host*/) {}
};

}  // namespace sim
