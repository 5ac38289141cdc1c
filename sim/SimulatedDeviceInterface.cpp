/*
 * Implements the host's device-level handle to one simulated device. Each handle gets its own
 * client ID and is tied to the arrival it was made for, so once the device leaves, open, close,
 * reset and re-enumerate answer kIOReturnNoDevice. Opening is exclusive per client through the
 * record's deviceOpenClient, and close, reset and re-enumerate require that this handle holds that
 * open.
 */
#include "sim/SimulatedDeviceInterface.h"

#include "sim/BusCore.h"
#include "sim/DefaultPipe.h"

namespace sim {

using namespace platform::usb;

SimulatedDeviceInterface::SimulatedDeviceInterface(std::shared_ptr<BusCore> core,
                                                   std::shared_ptr<DeviceRecord> record,
                                                   std::uint64_t arrival)
    : _core(std::move(core)),
      _record(std::move(record)),
      _arrival(arrival),
      _client(BusCore::newClientId()) {}

SimulatedDeviceInterface::~SimulatedDeviceInterface() {
    std::lock_guard lock(_core->mutex);
    // Drops this handle from the count and, if it held the device open, frees the open for other
    // handles; this runs even for a stale arrival.
    --_record->clientHandles;
    if (_record->deviceOpenClient == _client) {
        _record->deviceOpenClient.reset();
    }
}

IOReturn SimulatedDeviceInterface::usbDeviceOpen() {
    std::lock_guard lock(_core->mutex);
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    // Checked after staleness, so a departed device reports kIOReturnNoDevice rather than a
    // privilege error.
    if (_record->configuration.refusesAccess) {
        return kIOReturnNotPrivileged;
    }
    // Opening again from the same handle succeeds; only a different client's open blocks it.
    if (_record->deviceOpenClient && _record->deviceOpenClient != _client) {
        return kIOReturnExclusiveAccess;
    }
    _record->deviceOpenClient = _client;
    return kIOReturnSuccess;
}

IOReturn SimulatedDeviceInterface::usbDeviceClose() {
    std::lock_guard lock(_core->mutex);
    if (const IOReturn open = openHere(); open != kIOReturnSuccess) {
        return open;
    }
    _record->deviceOpenClient.reset();
    return kIOReturnSuccess;
}

IOReturn SimulatedDeviceInterface::resetDevice() {
    std::unique_lock lock(_core->mutex);
    if (const IOReturn open = openHere(); open != kIOReturnSuccess) {
        return open;
    }
    ++_record->deviceResets;
    _core->reset(std::move(lock), _record);
    return kIOReturnSuccess;
}

IOReturn SimulatedDeviceInterface::usbDeviceReEnumerate(std::uint32_t /*options*/) {
    std::lock_guard lock(_core->mutex);
    if (const IOReturn open = openHere(); open != kIOReturnSuccess) {
        return open;
    }
    const std::uint64_t ticket = _core->leaveUntilReturn(*_record);
    _core->returnLater(_record, ticket, _core->settings.reEnumerationAbsence);
    return kIOReturnSuccess;
}

IOReturn SimulatedDeviceInterface::usbGetManufacturerStringIndex(std::uint8_t& index) {
    // Reads the current configuration's identity, so a pending changeIdentity for the next arrival
    // is not reflected here.
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        index = stringIndexesOf(device.configuration.identity).manufacturer;
    });
}

IOReturn SimulatedDeviceInterface::usbGetProductStringIndex(std::uint8_t& index) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        index = stringIndexesOf(device.configuration.identity).product;
    });
}

IOReturn SimulatedDeviceInterface::usbGetSerialNumberStringIndex(std::uint8_t& index) {
    return _core->readWhileCurrent(*_record, _arrival, [&](const DeviceRecord& device) {
        index = stringIndexesOf(device.configuration.identity).serialNumber;
    });
}

// The caller must hold the core mutex; a stale handle answers kIOReturnNoDevice before the open is
// checked.
IOReturn SimulatedDeviceInterface::openHere() const {
    if (!_record->isCurrent(_arrival)) {
        return kIOReturnNoDevice;
    }
    return _record->deviceOpenClient == _client ? kIOReturnSuccess : kIOReturnNotOpen;
}

}  // namespace sim
