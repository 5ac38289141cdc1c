/*
 * Serves one client's view of a device interface. Identity getters read descriptors captured at
 * arrival, while opening, closing and transfers go through an InterfaceClaim made for the
 * interface number. Seizing and closing post interest messages through the core. A seize that is
 * refused and begins waiting is handed to the core's claim watch. Bulk and interrupt transfers
 * check attachment, the claim, the pipe reference and the direction before taking the device
 * handle from the claim. Control requests need only that handle. Every libusb result passes
 * through ioReturnFromLibusb.
 */
#include "platform/usb/libusb/LibusbInterface.h"

#include <libusb.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/usb/libusb/CancellableTransfer.h"
#include "platform/usb/libusb/DeviceHandle.h"
#include "platform/usb/libusb/InterfaceClaim.h"
#include "platform/usb/libusb/LibusbCore.h"
#include "platform/usb/libusb/LibusbErrors.h"
#include "platform/usb/libusb/TransferTimeout.h"

namespace platform::usb::libusb {
namespace {

// Cap on the length of a device-to-host control transfer.
constexpr std::uint16_t kLongestControlTransfer = 4096;

}  // namespace

LibusbInterface::LibusbInterface(std::shared_ptr<LibusbCore> core,
                                 std::shared_ptr<ServiceEntry> entry, Service service)
    : _core(std::move(core)),
      _entry(std::move(entry)),
      _service(service),
      _interface(*_entry->interfaceWith(service)),
      _claim(std::make_shared<InterfaceClaim>(_entry, _interface.number)) {}

LibusbInterface::~LibusbInterface() {
    // The claim lets go as it goes, which the service's clients hear.
    if (_claim->holds()) {
        // Only a claim that holds posts here, so a handle that was never opened sends nothing as
        // it goes.
        _core->postInterest(*_entry, _service, kIOMessageServiceWasClosed);
    }
}

template <typename Read>
IOReturn LibusbInterface::describe(Read read) const {
    // After departure every getter returns kIOReturnNoDevice and leaves its output untouched.
    if (!_entry->attached) {
        return kIOReturnNoDevice;
    }
    read(_entry->description, _interface);
    return kIOReturnSuccess;
}

IOReturn LibusbInterface::getInterfaceClass(std::uint8_t& interfaceClass) {
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        interfaceClass = interface.interfaceClass;
    });
}

IOReturn LibusbInterface::getInterfaceSubClass(std::uint8_t& interfaceSubClass) {
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        interfaceSubClass = interface.interfaceSubClass;
    });
}

IOReturn LibusbInterface::getDeviceVendor(std::uint16_t& vendor) {
    return describe([&](const DeviceDescription& device, const InterfaceDescription&) {
        vendor = device.vendorId;
    });
}

IOReturn LibusbInterface::getDeviceProduct(std::uint16_t& product) {
    return describe([&](const DeviceDescription& device, const InterfaceDescription&) {
        product = device.productId;
    });
}

IOReturn LibusbInterface::getLocationID(std::uint32_t& locationID) {
    return describe([&](const DeviceDescription& device, const InterfaceDescription&) {
        locationID = device.locationId;
    });
}

IOReturn LibusbInterface::getDevice(Service& device) {
    return describe([&](const DeviceDescription&, const InterfaceDescription&) {
        // The device service from the same arrival, which createDeviceInterface accepts while the
        // device stays attached.
        device = _entry->deviceService;
    });
}

IOReturn LibusbInterface::getConfigurationValue(std::uint8_t& value) {
    return describe([&](const DeviceDescription& device, const InterfaceDescription&) {
        value = device.configurationValue;
    });
}

IOReturn LibusbInterface::getInterfaceNumber(std::uint8_t& number) {
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        number = interface.number;
    });
}

IOReturn LibusbInterface::getAlternateSetting(std::uint8_t& setting) {
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        setting = interface.alternateSetting;
    });
}

IOReturn LibusbInterface::usbInterfaceOpenSeize() {
    // Every client of the service hears of the attempt, the opener's own too.
    if (!_claim->holds()) {
        // Skipped while the claim already holds, so a repeated seize by the holder announces
        // nothing.
        _core->postInterest(*_entry, _service, kIOMessageServiceIsAttemptingOpen);
    }
    bool startedWaiting = false;
    // seize sets startedWaiting when the refusal should be watched for the other holder letting
    // go.
    const IOReturn result = _claim->seize(startedWaiting);
    if (result == kIOReturnNotPrivileged) {
        _core->reportOpenFailure(*_entry, result);
    }
    if (startedWaiting) {
        // The watch keeps only weak pointers, so dropping this handle ends it at its next round.
        _core->watchClaim(_claim, _entry, _service);
    }
    return result;
}

IOReturn LibusbInterface::usbInterfaceClose() {
    const IOReturn result = _claim->release();
    // Only a successful release announces the close. postInterest also raises the core's close
    // count, which stops a pending watch from posting a second close.
    if (result == kIOReturnSuccess) {
        _core->postInterest(*_entry, _service, kIOMessageServiceWasClosed);
    }
    return result;
}

IOReturn LibusbInterface::getNumEndpoints(std::uint8_t& count) {
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        count = static_cast<std::uint8_t>(interface.endpoints.size());
    });
}

IOReturn LibusbInterface::getPipeProperties(std::uint8_t pipeRef, PipeProperties& properties) {
    // Pipe refs are 1-based. With 2 endpoints, refs 1 and 2 name endpoints[0] and endpoints[1],
    // while 0 and 3 are refused.
    if (pipeRef == 0 || pipeRef > _interface.endpoints.size()) {
        // A bad ref on a departed device reports the departure instead.
        return _entry->attached ? kIOReturnBadArgument : kIOReturnNoDevice;
    }
    return describe([&](const DeviceDescription&, const InterfaceDescription& interface) {
        properties = interface.endpoints[pipeRef - 1U].properties;
    });
}

IOReturn LibusbInterface::writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                                      std::uint32_t noDataTimeout,
                                      std::uint32_t completionTimeout) {
    // libusb takes one buffer for both directions and only reads an OUT one.
    return bulkTransfer(pipeRef, kUSBOut, const_cast<void*>(data), size, noDataTimeout,
                        completionTimeout);
}

IOReturn LibusbInterface::readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                                     std::uint32_t noDataTimeout, std::uint32_t completionTimeout) {
    return bulkTransfer(pipeRef, kUSBIn, data, size, noDataTimeout, completionTimeout);
}

IOReturn LibusbInterface::bulkTransfer(std::uint8_t pipeRef, std::uint8_t direction, void* data,
                                       std::uint32_t& size, std::uint32_t noDataTimeout,
                                       std::uint32_t completionTimeout) {
    // size is zeroed first, so every early return reports nothing moved, and requested keeps the
    // caller's length.
    const std::uint32_t requested = std::exchange(size, 0U);
    if (!_entry->attached) {
        return kIOReturnNoDevice;
    }
    if (!_claim->holds()) {
        return kIOReturnNotOpen;
    }
    // The length must fit libusb's int, so 0x80000000 bytes is refused, as is a null buffer with a
    // non-zero length.
    if (pipeRef == 0 || pipeRef > _interface.endpoints.size() ||
        (data == nullptr && requested > 0) ||
        requested > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return kIOReturnBadArgument;
    }
    const EndpointDescription& endpoint = _interface.endpoints[pipeRef - 1U];
    // A write to an IN endpoint or a read from an OUT one is refused.
    if (endpoint.properties.direction != direction) {
        return kIOReturnBadArgument;
    }
    std::shared_ptr<DeviceHandle> handle;
    // The claim supplies the opened handle, and its failure code is returned unchanged.
    if (const IOReturn opened = _claim->handle(handle); opened != kIOReturnSuccess) {
        return opened;
    }
    auto* buffer = static_cast<unsigned char*>(data);
    const auto length = static_cast<int>(requested);
    const unsigned int timeout = transferTimeout(noDataTimeout, completionTimeout);
    int transferred = 0;
    // Interrupt endpoints go through interruptTransfer, and every other transfer type goes through
    // the bulk path.
    const int result = endpoint.properties.transferType == LIBUSB_TRANSFER_TYPE_INTERRUPT
                           ? interruptTransfer(handle->get(), endpoint.address, buffer, length,
                                               transferred, timeout)
                           : libusb::bulkTransfer(handle->get(), endpoint.address, buffer, length,
                                                  transferred, timeout);
    // Set from transferred whatever the result, so a timeout still reports the bytes that moved. A
    // negative count is clamped to 0.
    size = static_cast<std::uint32_t>(std::max(transferred, 0));
    return ioReturnFromLibusb(result);
}

IOReturn LibusbInterface::clearPipeStallBothEnds(std::uint8_t pipeRef) {
    if (!_entry->attached) {
        return kIOReturnNoDevice;
    }
    if (!_claim->holds()) {
        return kIOReturnNotOpen;
    }
    // The same 1-based pipe rule as for transfers.
    if (pipeRef == 0 || pipeRef > _interface.endpoints.size()) {
        return kIOReturnBadArgument;
    }
    std::shared_ptr<DeviceHandle> handle;
    if (const IOReturn opened = _claim->handle(handle); opened != kIOReturnSuccess) {
        return opened;
    }
    // The device's halt and the host's data toggle, both.
    return ioReturnFromLibusb(
        libusb_clear_halt(handle->get(), _interface.endpoints[pipeRef - 1U].address));
}

IOReturn LibusbInterface::controlRequestTO(DeviceRequest& request) {
    // Zeroed first, so every failure reports no bytes done.
    request.wLenDone = 0;
    if (request.pData == nullptr && request.wLength > 0) {
        return kIOReturnBadArgument;
    }
    std::shared_ptr<DeviceHandle> handle;
    // No claim check here, unlike bulk transfers; the claim only supplies the opened device
    // handle.
    if (const IOReturn opened = _claim->handle(handle); opened != kIOReturnSuccess) {
        // A permission refusal is reported to the user at most once per arrival, as for opens.
        _core->reportOpenFailure(*_entry, opened);
        return opened;
    }
    // libusb on Linux moves at most 4 KiB per control transfer, where the
    // printer class's device ID request asks for up to 64 KiB; Linux's own
    // printer driver asks for less too, and a device sends what fits.
    const bool toHost = (request.bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
    // Example: a device ID request with wLength 65535 is cut to 4096. Host-to-device lengths pass
    // unchanged.
    const auto length =
        toHost ? std::min(request.wLength, kLongestControlTransfer) : request.wLength;
    const int result =
        controlTransfer(handle->get(), request.bmRequestType, request.bRequest, request.wValue,
                        request.wIndex, static_cast<unsigned char*>(request.pData), length,
                        transferTimeout(request.noDataTimeout, request.completionTimeout));
    if (result >= 0) {
        // A negative result leaves wLenDone at 0.
        request.wLenDone = static_cast<std::uint32_t>(result);
    }
    return ioReturnFromLibusb(result);
}

}  // namespace platform::usb::libusb
