#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"
#include "sim/DeviceConfiguration.h"
#include "sim/DeviceFunction.h"
#include "sim/Traffic.h"

namespace sim {

// Who holds a device's interface for exclusive use.
enum class InterfaceHolder { nobody, application, anotherApplication };

// The state of one simulated device, kept by the bus across its departures
// and returns. Every field but the function is guarded by the bus mutex.
struct DeviceRecord {
    DeviceRecord(DeviceConfiguration deviceConfiguration,
                 std::shared_ptr<DeviceFunction> deviceFunction)
        : configuration(std::move(deviceConfiguration)), function(std::move(deviceFunction)) {}

    DeviceConfiguration configuration;
    std::optional<DeviceIdentity> identityOnReturn;
    std::uint32_t locationId = 0;

    bool attached = false;
    // Counts arrivals; a client handle belongs to one of them and goes stale
    // when the device leaves.
    std::uint64_t arrival = 0;
    platform::usb::Service interfaceService = 0;
    platform::usb::Service deviceService = 0;
    // A scheduled return goes ahead only if no plugging happened since.
    std::uint64_t returnTicket = 0;

    InterfaceHolder holder = InterfaceHolder::nobody;
    std::uint64_t holdingClient = 0;  // the application's handle, while it holds
    bool anotherApplicationGrantsSeize = false;
    std::optional<std::uint64_t> deviceOpenClient;

    // Transfers the device has ready for bulk IN, oldest first.
    std::deque<QByteArray> toHost;
    std::size_t readsWaiting = 0;
    std::vector<BulkOutTransfer> bulkOutTransfers;
    std::vector<ControlSetup> controlRequests;
    int deviceResets = 0;
    std::array<std::deque<platform::usb::IOReturn>, 3> faults;
    // Bulk endpoints halted by a stall, until the host clears them, the
    // device resets or it arrives anew. The default pipe never stays halted.
    std::array<bool, 3> halted{};
    // The next transfer of a kind marked here is cut short by an unplug.
    std::array<bool, 3> unplugDuring{};
    // Transfers of each kind that the host made from its main thread.
    std::array<int, 3> transfersOnMainThread{};
    // Client handles (interface and device) still held, of any arrival.
    int clientHandles = 0;

    // Fixed at attachment, so read without the mutex.
    const std::shared_ptr<DeviceFunction> function;
    // Serialises the function's calls, in the order the host made them.
    // Taken before the bus mutex, never while holding it.
    std::mutex functionMutex;

    bool isCurrent(std::uint64_t clientArrival) const {
        return attached && arrival == clientArrival;
    }
    bool takeUnplugDuring(TransferKind kind) {
        return std::exchange(unplugDuring.at(static_cast<std::size_t>(kind)), false);
    }
    std::optional<platform::usb::IOReturn> takeFault(TransferKind kind) {
        auto& queue = faults.at(static_cast<std::size_t>(kind));
        if (queue.empty()) {
            return std::nullopt;
        }
        const platform::usb::IOReturn fault = queue.front();
        queue.pop_front();
        if (fault == platform::usb::kIOUSBPipeStalled && kind != TransferKind::control) {
            halt(kind);
        }
        return fault;
    }
    void halt(TransferKind kind) { halted.at(static_cast<std::size_t>(kind)) = true; }
    bool isHalted(TransferKind kind) const { return halted.at(static_cast<std::size_t>(kind)); }
};

}  // namespace sim
