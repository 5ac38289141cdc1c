#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/BusNotifications.h"
#include "sim/BusSettings.h"
#include "sim/DeviceRecord.h"

namespace sim {

// The state shared by the bus, its device handles and its client handles: the
// devices, the subscribers, one mutex over all of it and the comings and
// goings of devices. Methods marked "locked" expect the mutex held.
class BusCore : public std::enable_shared_from_this<BusCore> {
  public:
    using Service = platform::usb::Service;
    using IOReturn = platform::usb::IOReturn;

    explicit BusCore(BusSettings initialSettings);

    std::mutex mutex;
    // Signalled when bytes for the host arrive or a device leaves.
    std::condition_variable trafficChanged;
    BusSettings settings;
    std::vector<std::shared_ptr<DeviceRecord>> devices;
    BusNotifications notifications;

    // Locked: a new device on the next free port, arrived.
    std::shared_ptr<DeviceRecord> addDevice(DeviceConfiguration configuration,
                                            std::shared_ptr<DeviceFunction> function);
    // Locked: the location of a port no device has used yet.
    std::uint32_t nextFreeLocation();
    // Locked: the attached device with this interface or device service.
    std::shared_ptr<DeviceRecord> attachedDeviceWith(Service service) const;

    // Locked. A device arrives with new services; it leaves, dropping its
    // handles' opens and the bytes it had for the host.
    void arrive(DeviceRecord& device);
    void leave(DeviceRecord& device);
    // Locked: leaves and answers the ticket that returnLater needs. Plugging
    // the device in or out meanwhile voids the ticket.
    std::uint64_t leaveUntilReturn(DeviceRecord& device);
    void returnLater(const std::shared_ptr<DeviceRecord>& device, std::uint64_t ticket,
                     std::chrono::milliseconds delay);
    // Takes the held lock: drops the bytes for the host, unlocks and tells
    // the function.
    void reset(std::unique_lock<std::mutex> lock, const std::shared_ptr<DeviceRecord>& device);

    // Runs reader on the device, with the mutex, while the client's arrival is
    // current; kIOReturnNoDevice once it has left.
    template <typename Read>
    IOReturn readWhileCurrent(const DeviceRecord& device, std::uint64_t clientArrival,
                              Read reader) {
        std::lock_guard lock(mutex);
        if (!device.isCurrent(clientArrival)) {
            return platform::usb::kIOReturnNoDevice;
        }
        reader(device);
        return platform::usb::kIOReturnSuccess;
    }

    // Locked: waits, releasing the mutex meanwhile, until ready() holds, the
    // client's device leaves (kIOReturnNoDevice) or the time-out passes
    // (kIOUSBTransactionTimeout). The shorter non-zero time-out counts,
    // capped by the settings; with neither it waits without end.
    IOReturn waitForTransfer(std::unique_lock<std::mutex>& lock, const DeviceRecord& device,
                             std::uint64_t clientArrival, std::uint32_t noDataTimeout,
                             std::uint32_t completionTimeout, const std::function<bool()>& ready);
    // Locked: an injected fault as the transfer meets it; a time-out takes its time.
    IOReturn failTransfer(std::unique_lock<std::mutex>& lock, const DeviceRecord& device,
                          std::uint64_t clientArrival, IOReturn fault, std::uint32_t noDataTimeout,
                          std::uint32_t completionTimeout);

    // The host's program ending: a transfer its ended queue waits on gives up.
    std::shared_ptr<void> endWaker;

    // Locked: counts the transfers the host starts from its main thread.
    static void noteTransferThread(DeviceRecord& device, TransferKind kind);
    // Locked: the time a transfer takes on the wire, the mutex released
    // meanwhile. kIOReturnNoDevice when the device leaves during it, or is
    // made to leave when the transfer was marked to meet an unplug.
    IOReturn takeTransferTime(std::unique_lock<std::mutex>& lock, DeviceRecord& device,
                              std::uint64_t clientArrival, TransferKind kind);

    // Not locked: runs call with the device's function, if it has one, in turn
    // with its other calls.
    void callFunction(const std::shared_ptr<DeviceRecord>& device,
                      const std::function<void(DeviceFunction&, DeviceHost&)>& call);

    static std::uint64_t newClientId();

  private:
    std::optional<std::chrono::milliseconds> transferWait(std::uint32_t noDataTimeout,
                                                          std::uint32_t completionTimeout) const;

    std::uint32_t _portsInUse = 0;
};

}  // namespace sim
