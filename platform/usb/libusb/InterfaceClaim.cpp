/*
 * Tracks one client's claim on one interface number, every method under one mutex. handle and
 * seize open the device on first use through openLocked; seize claims the interface unless a usblp
 * print job is running, release gives the claim up, and retry probes while a wait is on. _holds
 * says the claim is held, and _waiting that a kIOReturnExclusiveAccess refusal began a wait that
 * retry ends. The destructor releases a held claim; the device handle closes when its last owner
 * lets go.
 */
#include "platform/usb/libusb/InterfaceClaim.h"

#include <libusb.h>

#include "platform/usb/libusb/DeviceHandle.h"
#include "platform/usb/libusb/KernelPrinterDriver.h"
#include "platform/usb/libusb/LibusbErrors.h"
#include "platform/usb/libusb/ServiceTable.h"

namespace platform::usb::libusb {

InterfaceClaim::InterfaceClaim(std::shared_ptr<ServiceEntry> entry, std::uint8_t interfaceNumber)
    : _entry(std::move(entry)), _interfaceNumber(interfaceNumber) {}

InterfaceClaim::~InterfaceClaim() {
    if (_holds) {
        libusb_release_interface(_handle->get(), _interfaceNumber);
    }
}

IOReturn InterfaceClaim::handle(std::shared_ptr<DeviceHandle>& handle) {
    std::lock_guard lock(_mutex);
    const IOReturn opened = openLocked();
    // The handle is passed out even when opening failed, in which case it is null.
    handle = _handle;
    return opened;
}

IOReturn InterfaceClaim::openLocked() {
    if (_handle) {
        return kIOReturnSuccess;
    }
    const IOReturn opened = DeviceHandle::open(*_entry, _handle);
    if (opened == kIOReturnSuccess) {
        // Claims take the interface from a kernel driver (usblp) and the
        // release gives it back; where libusb cannot, claims work as they are.
        libusb_set_auto_detach_kernel_driver(_handle->get(), 1);
    }
    return opened;
}

IOReturn InterfaceClaim::seize(bool& startedWaiting) {
    startedWaiting = false;
    std::lock_guard lock(_mutex);
    // Checked before opening, so no libusb call is made on a device that has left.
    if (!_entry->attached) {
        return kIOReturnNoDevice;
    }
    // Seizing twice succeeds without a second claim.
    if (_holds) {
        return kIOReturnSuccess;
    }
    if (const IOReturn opened = openLocked(); opened != kIOReturnSuccess) {
        return opened;
    }
    const IOReturn claimed =
        printJobThroughKernelDriver(_handle->get(), _interfaceNumber)
            ? kIOReturnExclusiveAccess
            : ioReturnFromLibusb(libusb_claim_interface(_handle->get(), _interfaceNumber));
    if (claimed == kIOReturnSuccess) {
        _holds = true;
        _waiting = false;
    } else if (claimed == kIOReturnExclusiveAccess && !_waiting) {
        _waiting = true;
        startedWaiting = true;
    }
    return claimed;
}

IOReturn InterfaceClaim::release() {
    std::lock_guard lock(_mutex);
    if (!_entry->attached) {
        _holds = false;
        return kIOReturnNoDevice;
    }
    if (!_holds) {
        return kIOReturnNotOpen;
    }
    // Cleared before the libusb call, so a release that fails still counts as released.
    _holds = false;
    return ioReturnFromLibusb(libusb_release_interface(_handle->get(), _interfaceNumber));
}

bool InterfaceClaim::holds() const {
    std::lock_guard lock(_mutex);
    return _holds;
}

InterfaceClaim::Retry InterfaceClaim::retry() {
    std::lock_guard lock(_mutex);
    if (!_waiting || _holds) {
        return Retry::over;
    }
    // _handle is set here: _waiting is set only in seize, after openLocked has succeeded.
    if (_entry->attached && printJobThroughKernelDriver(_handle->get(), _interfaceNumber)) {
        return Retry::keepWaiting;
    }
    const int claimed = _entry->attached ? libusb_claim_interface(_handle->get(), _interfaceNumber)
                                         : LIBUSB_ERROR_NO_DEVICE;
    switch (claimed) {
        case LIBUSB_SUCCESS:
            // The trial claim is given back at once; the client seizes again for itself when told.
            libusb_release_interface(_handle->get(), _interfaceNumber);
            _waiting = false;
            return Retry::free;
        case LIBUSB_ERROR_NO_DEVICE:
            _waiting = false;
            return Retry::over;
        // Any other failure, such as the interface still being busy, keeps the wait going.
        default:
            return Retry::keepWaiting;
    }
}

}  // namespace platform::usb::libusb
