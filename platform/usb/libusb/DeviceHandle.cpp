/*
 * Opens a libusb handle for an attached service entry and closes it when destroyed; each handle
 * keeps the shared LibusbContext, so libusb_close runs before libusb_exit.
 */
#include "platform/usb/libusb/DeviceHandle.h"

#include <libusb.h>

#include "platform/usb/libusb/LibusbErrors.h"
#include "platform/usb/libusb/ServiceTable.h"

namespace platform::usb::libusb {

IOReturn DeviceHandle::open(const ServiceEntry& entry, std::shared_ptr<DeviceHandle>& handle) {
    // A detached entry fails without any libusb call.
    if (!entry.attached) {
        return kIOReturnNoDevice;
    }
    libusb_device_handle* opened = nullptr;
    if (const int result = libusb_open(entry.device, &opened); result != LIBUSB_SUCCESS) {
        return ioReturnFromLibusb(result);
    }
    handle.reset(new DeviceHandle(entry.context, opened));
    return kIOReturnSuccess;
}

DeviceHandle::~DeviceHandle() {
    libusb_close(_handle);
}

}  // namespace platform::usb::libusb
