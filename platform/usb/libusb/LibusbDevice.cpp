/*
 * Gives one client exclusive in-process use of a whole device. The entry's deviceOpenClient,
 * guarded by the core's mutex, names the client id that holds the open, and this object's own
 * mutex guards its libusb handle. usbDeviceOpen records the id first and then opens the handle,
 * giving the id back if the open fails. usbDeviceClose and the destructor also give it back. Reset
 * and re-enumeration work only through a handle this client opened, while the string-index getters
 * answer from descriptors read at arrival.
 */
#include "platform/usb/libusb/LibusbDevice.h"

#include <libusb.h>

#include <atomic>

#include "platform/usb/libusb/DeviceHandle.h"
#include "platform/usb/libusb/LibusbCore.h"
#include "platform/usb/libusb/LibusbErrors.h"

namespace platform::usb::libusb {
namespace {

std::uint64_t newClientId() {
    // Ids start at 1, and the atomic increment keeps them distinct across threads.
    static std::atomic<std::uint64_t> next = 1;
    return next++;
}

}  // namespace

LibusbDevice::LibusbDevice(std::shared_ptr<LibusbCore> core, std::shared_ptr<ServiceEntry> entry)
    : _core(std::move(core)), _entry(std::move(entry)), _client(newClientId()) {}

LibusbDevice::~LibusbDevice() {
    // Gives the open back if this client still holds it, so a dropped handle does not lock other
    // clients out.
    std::lock_guard lock(_core->mutex);
    if (_entry->deviceOpenClient == _client) {
        _entry->deviceOpenClient.reset();
    }
}

IOReturn LibusbDevice::usbDeviceOpen() {
    {
        std::lock_guard lock(_core->mutex);
        if (!_entry->attached) {
            return kIOReturnNoDevice;
        }
        // A repeated open by the same client passes, while another client's open is refused.
        if (_entry->deviceOpenClient && _entry->deviceOpenClient != _client) {
            return kIOReturnExclusiveAccess;
        }
        // Recorded before the slow libusb open, so a concurrent open by another client is refused
        // rather than racing this one.
        _entry->deviceOpenClient = _client;
    }
    std::lock_guard lock(_mutex);
    if (_handle) {
        return kIOReturnSuccess;
    }
    const IOReturn opened = DeviceHandle::open(*_entry, _handle);
    if (opened != kIOReturnSuccess) {
        // reportOpenFailure takes the core's mutex itself, so it runs before the lock below is
        // taken.
        _core->reportOpenFailure(*_entry, opened);
        std::lock_guard registryLock(_core->mutex);
        _entry->deviceOpenClient.reset();
    }
    return opened;
}

IOReturn LibusbDevice::usbDeviceClose() {
    IOReturn result = kIOReturnSuccess;
    // Called only to fill result: kIOReturnNoDevice after departure, or kIOReturnNotOpen when
    // nothing was opened. The handle is dropped in either case.
    openHandle(result);
    // Closed even when the device left, or its file stays open as long as this object.
    std::shared_ptr<DeviceHandle> closing;
    {
        std::lock_guard lock(_mutex);
        closing = std::move(_handle);
    }
    // Only a client that actually had a handle gives the open back.
    if (closing) {
        std::lock_guard lock(_core->mutex);
        if (_entry->deviceOpenClient == _client) {
            _entry->deviceOpenClient.reset();
        }
    }
    return result;
}

IOReturn LibusbDevice::resetDevice() {
    IOReturn result = kIOReturnSuccess;
    const auto handle = openHandle(result);
    // Without an open handle, libusb is not called and openHandle's code is returned.
    return handle ? ioReturnFromLibusb(libusb_reset_device(handle->get())) : result;
}

IOReturn LibusbDevice::usbDeviceReEnumerate(std::uint32_t /*options*/) {
    return resetDevice();
}

IOReturn LibusbDevice::usbGetManufacturerStringIndex(std::uint8_t& index) {
    return stringIndex(_entry->description.manufacturerStringIndex, index);
}

IOReturn LibusbDevice::usbGetProductStringIndex(std::uint8_t& index) {
    return stringIndex(_entry->description.productStringIndex, index);
}

IOReturn LibusbDevice::usbGetSerialNumberStringIndex(std::uint8_t& index) {
    return stringIndex(_entry->description.serialNumberStringIndex, index);
}

IOReturn LibusbDevice::stringIndex(std::uint8_t described, std::uint8_t& index) const {
    if (!_entry->attached) {
        return kIOReturnNoDevice;
    }
    index = described;
    return kIOReturnSuccess;
}

std::shared_ptr<DeviceHandle> LibusbDevice::openHandle(IOReturn& result) {
    std::lock_guard lock(_mutex);
    if (!_entry->attached) {
        result = kIOReturnNoDevice;
        return nullptr;
    }
    result = _handle ? kIOReturnSuccess : kIOReturnNotOpen;
    return _handle;
}

}  // namespace platform::usb::libusb
