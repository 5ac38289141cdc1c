/*
 * Keeps a simulated USB bus. addDevice places each new device on an unused port and makes it
 * arrive. arrive and leave swap a device's services and post notifications. leaveUntilReturn with
 * returnLater removes a device and brings it back after a delay, unless a newer ticket has been
 * issued. Transfers run under the one mutex: takeTransferTime sleeps out the latency and any
 * injected unplug, and waitForTransfer blocks on trafficChanged until data, departure, time-out or
 * the end of the current dispatch queue. Calls into a device's function run with the bus mutex
 * released and are serialised by that device's function mutex.
 */
#include "sim/BusCore.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "sim/SimulatedDevice.h"

namespace sim {
namespace {

using namespace platform::usb;

// Services are unique within the process, across buses, and never reused.
Service newService() {
    // The counter is atomic, so callers on any thread get distinct values. It starts at 0x1000, so
    // 0, which leave uses for no service, is never handed out.
    static std::atomic<Service> next = 0x1000;
    return next++;
}

// Bus 0: the system numbers its USB buses from 1, so no real printer's key
// (in a history the window and a real run share) is ever a simulated one's.
constexpr std::uint32_t kSimulatedBus = 0;

// Ports 1 to 15 give 0x00100000 to 0x00F00000; later ones continue one hub
// level down per extra nibble, so every port has its own location.
std::uint32_t locationIdOfPort(std::uint32_t port) {
    std::vector<std::uint32_t> nibbles;
    // Splits the port into base-15 digits running from 1 to 15, least significant first. Port 16
    // gives 1, 1 and location 0x00110000; port 30 gives 15, 1 and location 0x001F0000.
    for (; port > 0; port = (port - 1) / 15) {
        nibbles.push_back((port - 1) % 15 + 1);
    }
    std::uint32_t locationId = kSimulatedBus << 24;
    int shift = 20;
    // The most significant nibble goes into bits 20-23, and each following nibble four bits lower.
    for (auto nibble = nibbles.rbegin(); nibble != nibbles.rend() && shift >= 0; ++nibble) {
        locationId |= *nibble << shift;
        shift -= 4;
    }
    return locationId;
}

}  // namespace

std::shared_ptr<DeviceRecord> BusCore::addDevice(DeviceConfiguration configuration,
                                                 std::shared_ptr<DeviceFunction> function) {
    auto device = std::make_shared<DeviceRecord>(std::move(configuration), std::move(function));
    // _portsInUse only grows, so a port once used is never handed out again.
    device->locationId = nextFreeLocation();
    devices.push_back(device);
    // The record is in devices before arrive runs, so attachedDeviceWith can find it by its new
    // services.
    arrive(*device);
    return device;
}

std::uint32_t BusCore::nextFreeLocation() {
    return locationIdOfPort(++_portsInUse);
}

std::shared_ptr<DeviceRecord> BusCore::attachedDeviceWith(Service service) const {
    const auto found = std::find_if(devices.begin(), devices.end(), [service](const auto& device) {
        return device->attached &&
               (device->interfaceService == service || device->deviceService == service);
    });
    return found == devices.end() ? nullptr : *found;
}

void BusCore::arrive(DeviceRecord& device) {
    // Arriving while already attached does nothing, so no second arrival is posted.
    if (device.attached) {
        return;
    }
    if (device.identityOnReturn) {
        // exchange clears the pending identity, so it is applied once and later arrivals keep it.
        device.configuration.identity = *std::exchange(device.identityOnReturn, std::nullopt);
    }
    // A new arrival number; transfers compare the number they started with through isCurrent.
    ++device.arrival;
    device.halted = {};
    device.interfaceService = newService();
    device.deviceService = newService();
    device.attached = true;
    notifications.postArrival(device);
}

void BusCore::leave(DeviceRecord& device) {
    if (!device.attached) {
        return;
    }
    // The departure is posted while the record still holds its services, before they are zeroed.
    notifications.postDeparture(device);
    device.attached = false;
    device.interfaceService = 0;
    device.deviceService = 0;
    device.holder = InterfaceHolder::nobody;
    device.holdingClient = 0;
    device.anotherApplicationGrantsSeize = false;
    device.deviceOpenClient.reset();
    device.toHost.clear();
    // Wakes waiting transfers so they see the device gone and return kIOReturnNoDevice instead of
    // waiting out their time-out.
    trafficChanged.notify_all();
}

std::uint64_t BusCore::leaveUntilReturn(DeviceRecord& device) {
    leave(device);
    // Each call issues a new ticket, so any earlier pending returnLater no longer matches and does
    // nothing.
    return ++device.returnTicket;
}

BusCore::BusCore(BusSettings initialSettings) : settings(initialSettings) {
    endWaker = platform::DispatchQueue::onEnd([this] {
        // Taken, so a waiter between its check and its wait still hears it.
        { std::lock_guard lock(mutex); }
        // Wakes every waiter so its predicate sees currentHasEnded.
        trafficChanged.notify_all();
    });
}

void BusCore::returnLater(const std::shared_ptr<DeviceRecord>& device, std::uint64_t ticket,
                          std::chrono::milliseconds delay) {
    // The core is held weakly, so a delayed return after the core is destroyed does nothing; the
    // device record is held strongly.
    platform::DispatchQueue::main()->asyncAfter(delay,
                                                [weakCore = weak_from_this(), device, ticket] {
                                                    const auto core = weakCore.lock();
                                                    if (!core) {
                                                        return;
                                                    }
                                                    std::lock_guard lock(core->mutex);
                                                    // The check runs under the mutex; only the ticket
                                                    // from the latest leaveUntilReturn still matches.
                                                    if (device->returnTicket == ticket) {
                                                        core->arrive(*device);
                                                    }
                                                });
}

void BusCore::reset(std::unique_lock<std::mutex> lock,
                    const std::shared_ptr<DeviceRecord>& device) {
    // Bytes and halts are cleared under the lock, which is released before callFunction because
    // that method expects the mutex not held.
    device->toHost.clear();
    device->halted = {};
    lock.unlock();
    callFunction(device,
                 [](DeviceFunction& function, DeviceHost& host) { function.wasReset(host); });
}

IOReturn BusCore::waitForTransfer(std::unique_lock<std::mutex>& lock, const DeviceRecord& device,
                                  std::uint64_t clientArrival, std::uint32_t noDataTimeout,
                                  std::uint32_t completionTimeout,
                                  const std::function<bool()>& ready) {
    // After waking, gone is tested first, so a departure outranks both ready data and the queue's
    // end.
    const auto gone = [&] { return !device.isCurrent(clientArrival); };
    const auto ended = [] { return platform::DispatchQueue::currentHasEnded(); };
    const auto finished = [&] { return gone() || ready() || ended(); };
    if (const auto wait = transferWait(noDataTimeout, completionTimeout)) {
        trafficChanged.wait_for(lock, *wait, finished);
    } else {
        trafficChanged.wait(lock, finished);
    }
    if (gone()) {
        return kIOReturnNoDevice;
    }
    // The end only counts when nothing is ready; data that is ready at the end still succeeds.
    if (!ready() && ended()) {
        return platform::usb::kIOReturnAborted;
    }
    // With noDataTimeout 0, completionTimeout 5000 and no cap, the wait lasts 5000 ms and then
    // returns kIOUSBTransactionTimeout.
    return ready() ? kIOReturnSuccess : kIOUSBTransactionTimeout;
}

IOReturn BusCore::failTransfer(std::unique_lock<std::mutex>& lock, const DeviceRecord& device,
                               std::uint64_t clientArrival, IOReturn fault,
                               std::uint32_t noDataTimeout, std::uint32_t completionTimeout) {
    // Faults other than time-outs return at once. A time-out fault waits its full time with a
    // never-ready predicate, so it takes as long as a real time-out would.
    if (fault != kIOUSBTransactionTimeout && fault != kIOReturnTimeout) {
        return fault;
    }
    const IOReturn waited = waitForTransfer(lock, device, clientArrival, noDataTimeout,
                                            completionTimeout, [] { return false; });
    // A departure during that wait is reported as kIOReturnNoDevice; an abort from the queue's end
    // is reported as the injected fault.
    return waited == kIOReturnNoDevice ? waited : fault;
}

void BusCore::noteTransferThread(DeviceRecord& device, TransferKind kind) {
    if (platform::MainQueue::isMainThread()) {
        // at() throws std::out_of_range for a kind past the array's end.
        ++device.transfersOnMainThread.at(static_cast<std::size_t>(kind));
    }
}

IOReturn BusCore::takeTransferTime(std::unique_lock<std::mutex>& lock, DeviceRecord& device,
                                   std::uint64_t clientArrival, TransferKind kind) {
    auto latency = settings.transferLatency;
    if (settings.transferJitter.count() > 0) {
        // There is one engine per thread, seeded once; jitter adds 0 to transferJitter
        // microseconds, both ends included.
        thread_local std::minstd_rand random(std::random_device{}());
        std::uniform_int_distribution<std::chrono::microseconds::rep> jitter(
            0, settings.transferJitter.count());
        latency += std::chrono::microseconds(jitter(random));
    }
    const bool unplugs = device.takeUnplugDuring(kind);
    const auto gone = [&] { return !device.isCurrent(clientArrival); };
    // With no delay and no unplug, the mutex is never released.
    if (latency.count() == 0 && !unplugs) {
        return kIOReturnSuccess;
    }
    // An unplug meets the transfer half-way through.
    trafficChanged.wait_for(lock, unplugs ? latency / 2 : latency,
                            [&] { return gone() || platform::DispatchQueue::currentHasEnded(); });
    // The end is tested first, so it aborts the transfer even if the device also left.
    if (platform::DispatchQueue::currentHasEnded()) {
        return platform::usb::kIOReturnAborted;
    }
    // A device that already left during the wait is not made to leave again.
    if (unplugs && !gone()) {
        leaveUntilReturn(device);
    }
    return gone() ? kIOReturnNoDevice : kIOReturnSuccess;
}

void BusCore::callFunction(const std::shared_ptr<DeviceRecord>& device,
                           const std::function<void(DeviceFunction&, DeviceHost&)>& call) {
    if (!device->function) {
        return;
    }
    // The function mutex keeps one device's function calls in turn; the host wrapper lasts only
    // for this call.
    std::lock_guard inTurn(device->functionMutex);
    SimulatedDevice host(shared_from_this(), device);
    call(*device->function, host);
}

std::uint64_t BusCore::newClientId() {
    static std::atomic<std::uint64_t> next = 1;
    return next++;
}

std::optional<std::chrono::milliseconds> BusCore::transferWait(
    std::uint32_t noDataTimeout, std::uint32_t completionTimeout) const {
    std::optional<std::chrono::milliseconds> wait;
    // Zero means no limit: 0 and 300 give 300, 200 and 300 give 200, and a cap of 50 then gives
    // 50. Both zero with no cap gives none, which means wait without end.
    for (const std::uint32_t timeout : {noDataTimeout, completionTimeout}) {
        if (timeout != 0) {
            const std::chrono::milliseconds limit(timeout);
            wait = wait ? std::min(*wait, limit) : limit;
        }
    }
    if (settings.transferWaitCap) {
        wait = wait ? std::min(*wait, *settings.transferWaitCap) : *settings.transferWaitCap;
    }
    return wait;
}

}  // namespace sim
