#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"
#include "sim/DeviceConfiguration.h"
#include "sim/DeviceFunction.h"
#include "sim/Traffic.h"

namespace sim {

class BusCore;
struct DeviceRecord;

// Control of one simulated device, for tests and front ends: plugging, the
// other application that competes for the interface, bytes for the host,
// what the device received, and faults. Safe to use from any thread; the
// bus's notifications arrive on the main queue.
class SimulatedDevice final : public DeviceHost {
  public:
    enum class SeizeAnswer { refuse, grant };

    SimulatedDevice(std::shared_ptr<BusCore> core, std::shared_ptr<DeviceRecord> record);

    std::uint32_t locationId() const;
    bool isAttached() const;
    // The services of the current arrival; 0 while off the bus.
    platform::usb::Service interfaceService() const;
    platform::usb::Service deviceService() const;
    DeviceConfiguration configuration() const;

    void unplug();
    void plugBack();
    // Off the bus now, back after the power-cycle delay.
    void powerCycle();
    // Off the bus now, back after the re-enumeration delay with new services.
    void reEnumerate() override;
    // What the host's device reset does: the bytes for the host are dropped.
    void reset();

    // The other application opens the interface, which it gets when nobody
    // holds it; the application's subscribers hear that it tries. While it
    // holds the interface, answer decides whether it lets go when the
    // application seizes it. Answers whether it holds the interface.
    bool anotherApplicationOpens(SeizeAnswer answer);
    // Lets the interface go, which the application's subscribers hear.
    // Answers whether it held it.
    bool anotherApplicationReleases();
    bool anotherApplicationHolds() const;
    bool applicationHolds() const;

    void sendToHost(const QByteArray& bytes) override;
    void stallBulkIn() override;
    // How many host reads are waiting for bytes.
    std::size_t readsWaiting() const;
    std::vector<BulkOutTransfer> bulkOutTransfers() const;
    std::vector<ControlSetup> controlRequests() const;
    // Drops the bulk OUT transfers and control requests recorded so far, with
    // their memory, so a long run keeps only what came after.
    void forgetTraffic();
    int deviceResetCount() const;

    // Each fault fails the next transfer of its kind, in the order given. A
    // time-out waits as the transfer's time-out would.
    void failNext(TransferKind kind, platform::usb::IOReturn code);
    // The next transfer of the kind is cut short: the device leaves half-way
    // through it and the transfer answers kIOReturnNoDevice.
    void unplugDuringNext(TransferKind kind);
    // How many transfers of the kind the host made from its main thread.
    int transfersOnMainThread(TransferKind kind) const;
    // The handles the host still holds to the device's interface or device.
    int clientHandleCount() const;

    DeviceIdentity identity() const override;
    // Shown from the next arrival on.
    void changeIdentity(const DeviceIdentity& identity) override;
    // Timed on the main queue, like the bus's own returns.
    void callLater(std::chrono::milliseconds delay, std::function<void(DeviceHost&)> call) override;

  private:
    // The device's own view of unplug and plugBack.
    void leaveBus() override { unplug(); }
    void returnToBus() override { plugBack(); }
    void returnToBusElsewhere() override;

    template <typename Read>
    auto readRecord(Read reader) const;

    std::shared_ptr<BusCore> _core;
    std::shared_ptr<DeviceRecord> _record;
};

}  // namespace sim
