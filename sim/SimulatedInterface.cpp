/*
 * Implements one client's handle on a simulated device's interface over a DeviceRecord shared with
 * the bus and guarded by the BusCore mutex. Each call first checks that the record is still in the
 * arrival the handle was made for, so a handle that outlives its device answers kIOReturnNoDevice.
 * Ownership of the interface lives in the record's holder and holdingClient: bulk pipes need this
 * handle to be the holder, while control requests need only a current device that does not refuse
 * access. Transfers go through BusCore for timing, injected faults and waiting. Writes are
 * recorded and then handed to the device function outside the core lock, and reads take the
 * device's queued transfers to the host.
 */
#include "sim/SimulatedInterface.h"

#include <algorithm>
#include <cstring>

#include "sim/BusCore.h"
#include "sim/DefaultPipe.h"
#include "sim/SimulatedDevice.h"

namespace sim {

using namespace platform::usb;

namespace {

// Pipe references count from 1 over the configuration's endpoint list, because 0 is the default
// control pipe. With two endpoints, refs 1 and 2 map to indexes 0 and 1, and refs 0 and 3 give
// null.
const PipeProperties* pipeAt(const DeviceConfiguration& configuration, std::uint8_t pipeRef) {
    if (pipeRef == 0 || pipeRef > configuration.endpoints.size()) {
        return nullptr;
    }
    return &configuration.endpoints[pipeRef - 1U];
}

// Bit 7 of bmRequestType, the direction bit of a USB setup packet.
constexpr std::uint8_t kDeviceToHostBit = 0x80;
// Refuses host-to-device requests above this length and trims device-to-host ones. For example, a
// 6000-byte IN request is recorded and answered as 4096.
constexpr std::uint16_t kLongestControlTransfer = 4096;

}  // namespace

// Each handle draws a fresh client id, so two handles on one device are different holders even
// within one application. The bus counts the handle in clientHandles when it creates it.
SimulatedInterface::SimulatedInterface(std::shared_ptr<BusCore> core,
                                       std::shared_ptr<DeviceRecord> record, std::uint64_t arrival)
    : _core(std::move(core)),
      _record(std::move(record)),
      _arrival(arrival),
      _client(BusCore::newClientId()) {}

// Lets go of the interface even after the device has left. The closed notice is posted only while
// the record is still in this handle's arrival, because each arrival has its own service
// identities.
SimulatedInterface::~SimulatedInterface() {
    std::lock_guard lock(_core->mutex);
    --_record->clientHandles;
    if (holdsInterface()) {
        _record->holder = InterfaceHolder::nobody;
        if (_record->isCurrent(_arrival)) {
            _core->notifications.postInterest(_record->interfaceService,
                                              kIOMessageServiceWasClosed);
        }
    }
}

// Each getter passes BusCore::readWhileCurrent a lambda that copies one record field, together
// with this handle's arrival.
IOReturn SimulatedInterface::getInterfaceClass(std::uint8_t& interfaceClass) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        interfaceClass = device.configuration.interfaceClass;
    });
}

IOReturn SimulatedInterface::getInterfaceSubClass(std::uint8_t& interfaceSubClass) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        interfaceSubClass = device.configuration.interfaceSubClass;
    });
}

IOReturn SimulatedInterface::getDeviceVendor(std::uint16_t& vendor) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        vendor = device.configuration.identity.vendorId;
    });
}

IOReturn SimulatedInterface::getDeviceProduct(std::uint16_t& product) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        product = device.configuration.identity.productId;
    });
}

IOReturn SimulatedInterface::getLocationID(std::uint32_t& locationID) {
    return _core->readWhileCurrent(
        *_record, _arrival, [&](const DeviceRecord& device) { locationID = device.locationId; });
}

IOReturn SimulatedInterface::getDevice(Service& deviceService) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        deviceService = device.deviceService;
    });
}

// These three give fixed answers and ignore the record; only the arrival check can make them fail.
IOReturn SimulatedInterface::getConfigurationValue(std::uint8_t& value) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord&) { value = 1; });
}

IOReturn SimulatedInterface::getInterfaceNumber(std::uint8_t& number) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord&) { number = 0; });
}

IOReturn SimulatedInterface::getAlternateSetting(std::uint8_t& setting) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord&) { setting = 0; });
}

// Checks run in order: departed, then refused, then already held. An open through the holding
// handle returns before any notice is posted.
IOReturn SimulatedInterface::usbInterfaceOpenSeize() {
    std::lock_guard lock(_core->mutex);
    DeviceRecord& device = *_record;
    if (!device.isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    if (device.configuration.refusesAccess) {
        return kIOReturnNotPrivileged;
    }
    if (holdsInterface()) {
        return kIOReturnSuccess;
    }
    // Every client of the service hears of the attempt, the opener's own too.
    _core->notifications.postInterest(device.interfaceService, kIOMessageServiceIsAttemptingOpen);
    // The attempt notice has already gone out by now, even when the open then fails with exclusive
    // access.
    switch (device.holder) {
        case InterfaceHolder::application:
            // Another handle of the application does not let go by itself.
            return kIOReturnExclusiveAccess;
        case InterfaceHolder::anotherApplication:
            if (!device.anotherApplicationGrantsSeize) {
                return kIOReturnExclusiveAccess;
            }
            // It closes at our request, which is no news to our subscribers.
            break;
        case InterfaceHolder::nobody:
            break;
    }
    // Taking the interface from the other application overwrites the holder without posting a
    // closed notice.
    device.holder = InterfaceHolder::application;
    device.holdingClient = _client;
    return kIOReturnSuccess;
}

// Only the holding handle can close. Another handle of the same application gets kIOReturnNotOpen.
IOReturn SimulatedInterface::usbInterfaceClose() {
    std::lock_guard lock(_core->mutex);
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    if (!holdsInterface()) {
        return kIOReturnNotOpen;
    }
    // holdingClient keeps its old value. This does no harm, because holdsInterface checks the
    // holder first.
    _record->holder = InterfaceHolder::nobody;
    _core->notifications.postInterest(_record->interfaceService, kIOMessageServiceWasClosed);
    return kIOReturnSuccess;
}

IOReturn SimulatedInterface::getNumEndpoints(std::uint8_t& count) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        count = static_cast<std::uint8_t>(device.configuration.endpoints.size());
    });
}

// Unlike bulk transfers, reading a pipe's properties does not need the interface open.
IOReturn SimulatedInterface::getPipeProperties(std::uint8_t pipeRef, PipeProperties& properties) {
    std::lock_guard lock(_core->mutex);
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    const PipeProperties* pipe = pipeAt(_record->configuration, pipeRef);
    if (pipe == nullptr) {
        return kIOReturnBadArgument;
    }
    properties = *pipe;
    return kIOReturnSuccess;
}

IOReturn SimulatedInterface::writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                                         std::uint32_t noDataTimeout,
                                         std::uint32_t completionTimeout) {
    // Held throughout, so the function receives writes in the order recorded.
    std::unique_lock inTurn(_record->functionMutex);
    // The core mutex is always taken after functionMutex, in that order.
    std::unique_lock lock(_core->mutex);
    // The transfer thread is noted before any check, so failing calls are noted too.
    BusCore::noteTransferThread(*_record, TransferKind::bulkOut);
    PipeProperties pipe;
    if (const IOReturn ready = pipeReady(pipeRef, kUSBOut, pipe); ready != kIOReturnSuccess) {
        return ready;
    }
    if (data == nullptr && size > 0) {
        return kIOReturnBadArgument;
    }
    if (const IOReturn taken =
            _core->takeTransferTime(lock, *_record, _arrival, TransferKind::bulkOut);
        taken != kIOReturnSuccess) {
        return taken;
    }
    // A halted pipe answers kIOUSBPipeStalled before takeFault is called.
    if (_record->isHalted(TransferKind::bulkOut)) {
        return kIOUSBPipeStalled;
    }
    if (const auto fault = _record->takeFault(TransferKind::bulkOut)) {
        return _core->failTransfer(lock, *_record, _arrival, *fault, noDataTimeout,
                                   completionTimeout);
    }
    // A zero-size write never touches data, so data may be null in that case.
    const QByteArray bytes =
        size == 0 ? QByteArray()
                  : QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
    // The transfer is recorded under the core lock and before the function sees it, so a failing
    // or slow function does not change the record.
    _record->bulkOutTransfers.push_back({pipe.number, bytes});
    // The function is called without the core mutex but with functionMutex still held. Its calls
    // through the SimulatedDevice host therefore do not run under the core lock, and concurrent
    // writes still arrive in the order they were recorded.
    lock.unlock();
    if (_record->function) {
        SimulatedDevice host(_core, _record);
        _record->function->receivedFromHost(bytes, host);
    }
    return kIOReturnSuccess;
}

IOReturn SimulatedInterface::readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                                        std::uint32_t noDataTimeout,
                                        std::uint32_t completionTimeout) {
    const std::uint32_t requested = size;
    // size is both input and output. It is zeroed first, so every failure reports zero bytes read.
    size = 0;
    std::unique_lock lock(_core->mutex);
    BusCore::noteTransferThread(*_record, TransferKind::bulkIn);
    PipeProperties pipe;
    if (const IOReturn ready = pipeReady(pipeRef, kUSBIn, pipe); ready != kIOReturnSuccess) {
        return ready;
    }
    if (data == nullptr && requested > 0) {
        return kIOReturnBadArgument;
    }
    if (const IOReturn taken =
            _core->takeTransferTime(lock, *_record, _arrival, TransferKind::bulkIn);
        taken != kIOReturnSuccess) {
        return taken;
    }
    if (_record->isHalted(TransferKind::bulkIn)) {
        return kIOUSBPipeStalled;
    }
    if (const auto fault = _record->takeFault(TransferKind::bulkIn)) {
        return _core->failTransfer(lock, *_record, _arrival, *fault, noDataTimeout,
                                   completionTimeout);
    }
    // readsWaiting counts readers blocked in the wait. It is decremented whatever the wait
    // returns.
    ++_record->readsWaiting;
    // The wait ends when the device queues a transfer or the IN pipe halts.
    const IOReturn waited = _core->waitForTransfer(
        lock, *_record, _arrival, noDataTimeout, completionTimeout,
        [this] { return !_record->toHost.empty() || _record->isHalted(TransferKind::bulkIn); });
    --_record->readsWaiting;
    if (waited != kIOReturnSuccess) {
        return waited;
    }
    // A halt that arrives during the wait wins over queued data, which is left in place for a
    // later read.
    if (_record->isHalted(TransferKind::bulkIn)) {
        return kIOUSBPipeStalled;
    }
    // One device transfer fills one read; a transfer larger than the read
    // is an overrun on the host and its bytes are lost, as on real USB.
    const QByteArray transfer = _record->toHost.front();
    _record->toHost.pop_front();
    // The transfer has already been popped, so its bytes are gone. For example, a 100-byte
    // transfer meeting a 64-byte read returns kIOReturnOverrun with size 0.
    if (transfer.size() > static_cast<qsizetype>(requested)) {
        return kIOReturnOverrun;
    }
    // An empty transfer is a zero-length packet: it succeeds with size 0.
    if (!transfer.isEmpty()) {
        std::memcpy(data, transfer.constData(), static_cast<std::size_t>(transfer.size()));
    }
    size = static_cast<std::uint32_t>(transfer.size());
    return kIOReturnSuccess;
}

IOReturn SimulatedInterface::clearPipeStallBothEnds(std::uint8_t pipeRef) {
    std::lock_guard lock(_core->mutex);
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    if (!holdsInterface()) {
        return kIOReturnNotOpen;
    }
    const PipeProperties* pipe = pipeAt(_record->configuration, pipeRef);
    if (pipe == nullptr) {
        return kIOReturnBadArgument;
    }
    // halted holds one flag per TransferKind, so clearing any IN pipe clears the single bulkIn
    // flag.
    _record->halted.at(static_cast<std::size_t>(
        pipe->direction == kUSBIn ? TransferKind::bulkIn : TransferKind::bulkOut)) = false;
    return kIOReturnSuccess;
}

IOReturn SimulatedInterface::controlRequestTO(DeviceRequest& request) {
    // Zeroed first, so every failure reports no data done.
    request.wLenDone = 0;
    std::unique_lock lock(_core->mutex);
    BusCore::noteTransferThread(*_record, TransferKind::control);
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    if (_record->configuration.refusesAccess) {
        return kIOReturnNotPrivileged;
    }
    if (request.pData == nullptr && request.wLength > 0) {
        return kIOReturnBadArgument;
    }
    // As libusb on Linux: a longer request to the device is refused, and a
    // device sends the host at most this much.
    const bool toHost = (request.bmRequestType & kDeviceToHostBit) != 0;
    if (!toHost && request.wLength > kLongestControlTransfer) {
        return kIOReturnBadArgument;
    }
    const std::uint16_t length = std::min(request.wLength, kLongestControlTransfer);
    // The setup is recorded with the capped length before timing and faults, so failed requests
    // also show up in controlRequests.
    _record->controlRequests.push_back(
        {request.bmRequestType, request.bRequest, request.wValue, request.wIndex, length});
    if (const IOReturn taken =
            _core->takeTransferTime(lock, *_record, _arrival, TransferKind::control);
        taken != kIOReturnSuccess) {
        return taken;
    }
    if (const auto fault = _record->takeFault(TransferKind::control)) {
        return _core->failTransfer(lock, *_record, _arrival, *fault, request.noDataTimeout,
                                   request.completionTimeout);
    }
    // The answer is built from a copy. The caller's wLength keeps its original value, and only
    // wLenDone reports what was sent.
    DeviceRequest capped = request;
    capped.wLength = length;
    const ControlAnswer answer = answerControlRequest(_record->configuration, capped);
    if (answer.result != kIOReturnSuccess) {
        return answer.result;
    }
    if (!answer.reply.isEmpty()) {
        std::memcpy(request.pData, answer.reply.constData(),
                    static_cast<std::size_t>(answer.reply.size()));
        request.wLenDone = static_cast<std::uint32_t>(answer.reply.size());
    }
    // The reply is copied before the reset. The lock is moved into reset, so this function holds
    // no core lock after that call.
    if (answer.softReset) {
        _core->reset(std::move(lock), _record);
    }
    return kIOReturnSuccess;
}

// The caller must hold the core mutex. A direction mismatch, such as writing to an IN pipe, is a
// bad argument, just like an unknown ref.
IOReturn SimulatedInterface::pipeReady(std::uint8_t pipeRef, std::uint8_t direction,
                                       PipeProperties& pipe) const {
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    if (!holdsInterface()) {
        return kIOReturnNotOpen;
    }
    const PipeProperties* found = pipeAt(_record->configuration, pipeRef);
    if (found == nullptr || found->direction != direction) {
        return kIOReturnBadArgument;
    }
    pipe = *found;
    return kIOReturnSuccess;
}

bool SimulatedInterface::holdsInterface() const {
    // Both conditions are needed, because holdingClient can be stale after a close.
    return _record->holder == InterfaceHolder::application && _record->holdingClient == _client;
}

}  // namespace sim
