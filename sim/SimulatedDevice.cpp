/*
 * Lets tests and front ends control one simulated device through the bus core and the device's
 * shared record. Every read copies a field out under the core mutex, and every change takes that
 * same mutex before it touches the record or asks the core to arrive, leave or schedule a return.
 * A scheduled return carries the ticket from leaveUntilReturn, and an explicit plug bumps the
 * record's ticket. Calls into the device function go through the core's callFunction outside the
 * bus mutex.
 */
#include "sim/SimulatedDevice.h"

#include "platform/dispatch/DispatchQueue.h"
#include "sim/BusCore.h"

namespace sim {

using namespace platform::usb;

SimulatedDevice::SimulatedDevice(std::shared_ptr<BusCore> core,
                                 std::shared_ptr<DeviceRecord> record)
    : _core(std::move(core)), _record(std::move(record)) {}

// Holds the core mutex only while the reader runs and returns its result by value, so callers get
// a snapshot and never a reference into the record.
template <typename Read>
auto SimulatedDevice::readRecord(Read reader) const {
    std::lock_guard lock(_core->mutex);
    return reader(*_record);
}

std::uint32_t SimulatedDevice::locationId() const {
    return readRecord([](const DeviceRecord& device) { return device.locationId; });
}

bool SimulatedDevice::isAttached() const {
    return readRecord([](const DeviceRecord& device) { return device.attached; });
}

Service SimulatedDevice::interfaceService() const {
    return readRecord([](const DeviceRecord& device) { return device.interfaceService; });
}

Service SimulatedDevice::deviceService() const {
    return readRecord([](const DeviceRecord& device) { return device.deviceService; });
}

DeviceConfiguration SimulatedDevice::configuration() const {
    return readRecord([](const DeviceRecord& device) { return device.configuration; });
}

void SimulatedDevice::unplug() {
    std::lock_guard lock(_core->mutex);
    _core->leaveUntilReturn(*_record);
}

void SimulatedDevice::plugBack() {
    std::lock_guard lock(_core->mutex);
    // A return that is already scheduled carries the old ticket, so it no longer goes ahead after
    // this explicit plug.
    ++_record->returnTicket;
    _core->arrive(*_record);
}

void SimulatedDevice::returnToBusElsewhere() {
    std::lock_guard lock(_core->mutex);
    // Only a device that is off the bus moves; while it is attached this call does nothing and the
    // device keeps its location.
    if (_record->attached) {
        return;
    }
    ++_record->returnTicket;
    _record->locationId = _core->nextFreeLocation();
    _core->arrive(*_record);
}

void SimulatedDevice::powerCycle() {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(_core->mutex);
        ticket = _core->leaveUntilReturn(*_record);
    }
    // The function may change what the device shows before it returns.
    _core->callFunction(
        _record, [](DeviceFunction& function, DeviceHost& host) { function.poweredOn(host); });
    // The mutex is dropped around callFunction because the function mutex is taken before the bus
    // mutex, never while holding it. A plugBack in between bumps the ticket and cancels this
    // return.
    std::lock_guard lock(_core->mutex);
    _core->returnLater(_record, ticket, _core->settings.powerCycleAbsence);
}

void SimulatedDevice::reEnumerate() {
    std::lock_guard lock(_core->mutex);
    // Unlike powerCycle, no function call comes between the steps, so leaving and scheduling the
    // return happen under one lock.
    const std::uint64_t ticket = _core->leaveUntilReturn(*_record);
    _core->returnLater(_record, ticket, _core->settings.reEnumerationAbsence);
}

void SimulatedDevice::reset() {
    std::unique_lock lock(_core->mutex);
    ++_record->deviceResets;
    // The count is raised under the same lock that the core's reset then takes over.
    _core->reset(std::move(lock), _record);
}

bool SimulatedDevice::anotherApplicationOpens(SeizeAnswer answer) {
    std::lock_guard lock(_core->mutex);
    DeviceRecord& device = *_record;
    if (!device.attached) {
        return false;
    }
    // Subscribers hear of the attempt even when the application holds the interface and the open
    // fails.
    _core->notifications.postInterest(device.interfaceService, kIOMessageServiceIsAttemptingOpen);
    if (device.holder == InterfaceHolder::application) {
        return false;
    }
    // This also succeeds when the other application already holds the interface, and it replaces
    // its seize answer.
    device.holder = InterfaceHolder::anotherApplication;
    device.anotherApplicationGrantsSeize = answer == SeizeAnswer::grant;
    return true;
}

bool SimulatedDevice::anotherApplicationReleases() {
    std::lock_guard lock(_core->mutex);
    DeviceRecord& device = *_record;
    if (device.holder != InterfaceHolder::anotherApplication) {
        return false;
    }
    device.holder = InterfaceHolder::nobody;
    // Posted only after a real release; a call while the other application holds nothing posts
    // nothing.
    _core->notifications.postInterest(device.interfaceService, kIOMessageServiceWasClosed);
    return true;
}

bool SimulatedDevice::anotherApplicationHolds() const {
    return readRecord([](const DeviceRecord& device) {
        return device.holder == InterfaceHolder::anotherApplication;
    });
}

bool SimulatedDevice::applicationHolds() const {
    return readRecord(
        [](const DeviceRecord& device) { return device.holder == InterfaceHolder::application; });
}

void SimulatedDevice::sendToHost(const QByteArray& bytes) {
    std::lock_guard lock(_core->mutex);
    if (!_record->attached) {
        return;  // Off the bus nothing reaches the host.
    }
    // A copy of our own: shared Qt data released on another thread is a hand-over
    // that race checkers cannot see inside the uninstrumented Qt library.
    _record->toHost.push_back(QByteArray(bytes.constData(), bytes.size()));
    // Wakes threads waiting on the core's trafficChanged so they can see the new transfer.
    _core->trafficChanged.notify_all();
}

void SimulatedDevice::stallBulkIn() {
    std::lock_guard lock(_core->mutex);
    if (_record->attached) {
        // Off the bus the stall is dropped, not kept for the next arrival.
        _record->halt(TransferKind::bulkIn);
        _core->trafficChanged.notify_all();
    }
}

std::size_t SimulatedDevice::readsWaiting() const {
    return readRecord([](const DeviceRecord& device) { return device.readsWaiting; });
}

std::vector<BulkOutTransfer> SimulatedDevice::bulkOutTransfers() const {
    return readRecord([](const DeviceRecord& device) { return device.bulkOutTransfers; });
}

std::vector<ControlSetup> SimulatedDevice::controlRequests() const {
    return readRecord([](const DeviceRecord& device) { return device.controlRequests; });
}

void SimulatedDevice::forgetTraffic() {
    std::lock_guard lock(_core->mutex);
    _record->bulkOutTransfers = {};
    _record->controlRequests = {};
}

int SimulatedDevice::deviceResetCount() const {
    return readRecord([](const DeviceRecord& device) { return device.deviceResets; });
}

void SimulatedDevice::failNext(TransferKind kind, IOReturn code) {
    std::lock_guard lock(_core->mutex);
    // Queued per kind; the record's takeFault pops them oldest first, and a stall on a bulk kind
    // also halts that endpoint.
    _record->faults.at(static_cast<std::size_t>(kind)).push_back(code);
}

void SimulatedDevice::unplugDuringNext(TransferKind kind) {
    std::lock_guard lock(_core->mutex);
    // A flag, not a count: marking twice still cuts short only the next transfer.
    _record->unplugDuring.at(static_cast<std::size_t>(kind)) = true;
}

int SimulatedDevice::transfersOnMainThread(TransferKind kind) const {
    return readRecord([kind](const DeviceRecord& device) {
        return device.transfersOnMainThread.at(static_cast<std::size_t>(kind));
    });
}

int SimulatedDevice::clientHandleCount() const {
    return readRecord([](const DeviceRecord& device) { return device.clientHandles; });
}

DeviceIdentity SimulatedDevice::identity() const {
    return readRecord([](const DeviceRecord& device) {
        // A changed identity that is not yet shown takes precedence over the configuration's.
        return device.identityOnReturn.value_or(device.configuration.identity);
    });
}

void SimulatedDevice::changeIdentity(const DeviceIdentity& identity) {
    std::lock_guard lock(_core->mutex);
    _record->identityOnReturn = identity;
}

void SimulatedDevice::callLater(std::chrono::milliseconds delay,
                                std::function<void(DeviceHost&)> call) {
    // The timer holds the core only weakly, so a bus torn down before the delay drops the call.
    // The record is held strongly, so it is still valid for callFunction.
    platform::DispatchQueue::main()->asyncAfter(delay, [weakCore = std::weak_ptr<BusCore>(_core),
                                                        record = _record, call = std::move(call)] {
        if (const auto core = weakCore.lock()) {
            core->callFunction(
                record, [&call](DeviceFunction& /*function*/, DeviceHost& host) { call(host); });
        }
    });
}

}  // namespace sim
