// Interface ownership and bulk I/O: the plug-in handles, the exclusive open
// and close, the user's ownership toggle, pipe discovery, bulk transfers and
// the three resets.

#include <limits>

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/SystemLog.h"

using namespace platform::usb;

namespace {

// Used as both the no-data and the completion timeout of every bulk read and write.
constexpr std::uint32_t kBulkTimeoutMs = 5000;
// Request 2 of the printer class is the soft reset; 0x21 is host-to-device, class, interface
// recipient, and 0x23 is the same with the other recipient.
constexpr std::uint32_t kSoftResetTimeoutMs = 100;
constexpr std::uint8_t kSoftResetRequest = 2;
constexpr std::uint8_t kClassInterfaceOut = 0x21;
constexpr std::uint8_t kClassOtherOut = 0x23;

// A stalled bulk pipe stays halted until the host clears it: cleared at
// once, so the command's own retry, or the next command, can get through.
void clearStall(UsbInterface& interface, std::uint8_t pipeRef, IOReturn result,
                const QString& printer) {
    // Other errors are left for the caller; only a stall leaves the pipe unusable.
    if (result != kIOUSBPipeStalled) {
        return;
    }
    // The result of the clear is only logged; the caller still records the original stall.
    const IOReturn cleared = interface.clearPipeStallBothEnds(pipeRef);
    platform::NSLog(QStringLiteral("pipe %1 of %2 stalled; clearing it: %3")
                        .arg(pipeRef)
                        .arg(printer, LogText::errorName(cleared)));
}

}  // namespace

// ---- Handles ----

std::shared_ptr<UsbInterface> TBUSBPrinter::interfaceInterface() const {
    // The handle is returned as a shared-pointer copy taken under the lock, so the caller keeps it
    // alive even if another thread replaces it.
    std::lock_guard lock(_handlesMutex);
    return _interfaceInterface;
}

void TBUSBPrinter::setInterfaceInterface(const std::shared_ptr<UsbInterface>& interface) {
    // The same handle again changes nothing, and the identity and strings are not read a second
    // time.
    if (interface == interfaceInterface()) {
        return;
    }
    performInlineOnCommandQueue([self = shared_from_this(), interface] {
        if (interface) {
            // Vendor, product and location IDs are read before the handle is published.
            self->readIdentity(*interface);
        }
        {
            std::lock_guard lock(self->_handlesMutex);
            // Stored before the string reads below, because descriptorStringAtIndex fetches the
            // handle through interfaceInterface and would otherwise find none, or the old one.
            self->_interfaceInterface = interface;
        }
        if (interface) {
            self->getUSBProductString();
            self->getUSBSerialNumberString();
            self->getUSBVendorString();
        }
    });
}

// A failed read is logged and does not stop the others.
void TBUSBPrinter::readIdentity(UsbInterface& interface) {
    const auto logFailure = [](const char* call, IOReturn result) {
        platform::NSLog(QStringLiteral("%1 returned %2 [%3]\n")
                            .arg(QString::fromUtf8(call), LogText::errorName(result),
                                 LogText::hex8(static_cast<std::uint32_t>(result))));
    };
    // Each field is only overwritten on success; after a failed read it keeps its previous value.
    std::uint32_t location = 0;
    if (const IOReturn result = interface.getLocationID(location); result == kIOReturnSuccess) {
        _locationID = location;
    } else {
        logFailure("GetLocationID()", result);
    }
    std::uint16_t vendor = 0;
    if (const IOReturn result = interface.getDeviceVendor(vendor); result == kIOReturnSuccess) {
        _vendorID = vendor;
    } else {
        logFailure("GetDeviceVendor()", result);
    }
    std::uint16_t product = 0;
    if (const IOReturn result = interface.getDeviceProduct(product); result == kIOReturnSuccess) {
        _productID = product;
    } else {
        logFailure("GetDeviceProduct()", result);
    }
}

std::shared_ptr<UsbDevice> TBUSBPrinter::deviceInterface() {
    std::lock_guard lock(_handlesMutex);
    // Created lazily and then cached. It stays null while there is no interface handle or no
    // notification port.
    if (_deviceInterface || !_interfaceInterface || !_notificationPort) {
        return _deviceInterface;
    }
    Service device = 0;
    // A device service of 0 counts as a failure, just like an error result.
    if (_interfaceInterface->getDevice(device) != kIOReturnSuccess || device == 0) {
        return nullptr;
    }
    std::shared_ptr<UsbDevice> handle;
    const IOReturn result = _notificationPort->createDeviceInterface(device, handle);
    if (result != kIOReturnSuccess) {
        LogText::writeToStandardError(
            QStringLiteral("ERROR: IOCreatePlugInInterfaceForService() returned (%1)\n")
                .arg(LogText::errorName(result)));
        return nullptr;
    }
    if (!handle) {
        LogText::writeToStandardError(
            QStringLiteral("ERROR: Failed to get device Interface with Error(%1)\n")
                .arg(LogText::errorName(kIOReturnError)));
        return nullptr;
    }
    // Stored here rather than through a hop to the command queue, so the
    // caller gets the handle it asked for whatever queue it is on.
    _deviceInterface = handle;
    return _deviceInterface;
}

void TBUSBPrinter::setDeviceInterface(const std::shared_ptr<UsbDevice>& device) {
    {
        std::lock_guard lock(_handlesMutex);
        // Compared under the lock; the store itself runs on the command queue.
        if (device == _deviceInterface) {
            return;
        }
    }
    performInlineOnCommandQueue([self = shared_from_this(), device] {
        std::lock_guard lock(self->_handlesMutex);
        self->_deviceInterface = device;
    });
}

// ---- Open and close ----

void TBUSBPrinter::setOwnedOnMainQueue(std::int64_t value) {
    // Synchronous, so value can be captured by reference; the change is announced under the key
    // isOwned.
    performSyncOnMainQueue(
        [&] { changeValueForKey(QStringLiteral("isOwned"), [&] { _isOwned = value; }); });
}

IOReturn TBUSBPrinter::openInterface() {
    // An interface that is already open is not seized again.
    if (_state == kStateOpen) {
        return kIOReturnSuccess;
    }
    // Marked as requested before the attempt. On any failure the state stays at open-requested,
    // since no later line resets it.
    _interfaceStatus = kInterfaceOpenRequested;
    _state = kStateOpenRequested;
    const auto interface = interfaceInterface();
    // A missing handle takes the same path as a failed seize, with kIOReturnNoDevice.
    const IOReturn result = interface ? interface->usbInterfaceOpenSeize() : kIOReturnNoDevice;
    if (result == kIOReturnSuccess) {
        // Status, state and isOwned change together on the main queue, in one announced change.
        performSyncOnMainQueue([&] {
            _interfaceStatus = kInterfaceOpen;
            _state = kStateOpen;
            changeValueForKey(QStringLiteral("isOwned"), [&] { _isOwned = 1; });
        });
        platform::NSLog(QStringLiteral("The %1 is open.\n").arg(descriptionText()));
        // Now that the interface is open, its bulk endpoints are looked up.
        getPipes();
        return kIOReturnSuccess;
    }
    if (result == kIOReturnExclusiveAccess) {
        // The open stays pending: the interest callback opens again once the
        // holder lets go.
        platform::NSLog(QStringLiteral(
            "Another app has the printer USB interface open for exclusive access.\n"));
        platform::NSLog(QStringLiteral("Waiting for USB interface on device %1 to be closed...\n")
                            .arg(LogText::hex8(_deviceObject)));
        platform::NSLog(QStringLiteral("The printer is busy.\n"));
        setPrinterStatus(QStringLiteral("In use by other application"));
        // Ownership -1 marks the interface as held by another application; setIsOwned handles 1
        // over -1 as taking it back.
        setOwnedOnMainQueue(-1);
    }
    return result;
}

void TBUSBPrinter::openInterface(CompletionBlock completion) {
    performInlineOnCommandQueue([self = shared_from_this(), completion = std::move(completion)] {
        const IOReturn result = self->openInterface();
        if (completion) {
            completion(result);
        }
    });
}

void TBUSBPrinter::resumePendingOpen() {
    performInlineOnCommandQueue([self = shared_from_this()] {
        // Checked here, where opens and closes run: a close or open queued
        // since the message was sent has settled the matter already.
        if (!self->willOpenInterface()) {
            return;
        }
        // Subclasses are handed the result of the renewed open.
        self->pendingOpenResumed(self->openInterface());
    });
}

void TBUSBPrinter::closeInterface(CompletionBlock completion) {
    closeInterface(std::move(completion), false);
}

void TBUSBPrinter::closeInterface(CompletionBlock completion, bool forTheUser) {
    const Block close = [self = shared_from_this(), completion = std::move(completion),
                         forTheUser] {
        if (forTheUser) {
            // The user's own close drops the hold first, so the close below goes through.
            self->_heldForTheUser = false;
        }
        // A query's close leaves alone an interface the user holds, or waits for.
        const IOReturn result =
            self->_heldForTheUser ? kIOReturnSuccess : self->closeInterfaceNow();
        if (completion) {
            completion(result);
        }
    };
    // Posted even from the command queue, so the close follows the block now
    // running; without a queue (no device ID was read) it runs here and now.
    if (const auto queue = printerCommandQueue()) {
        // Runs after everything already queued.
        queue->async(close);
    } else {
        close();
    }
}

void TBUSBPrinter::giveBackInterfaceAtEnd() {
    // Unlike closeInterface, the close runs on the current thread and is not queued.
    _heldForTheUser = false;
    closeInterfaceNow();
}

IOReturn TBUSBPrinter::closeInterfaceNow() {
    IOReturn result = kIOReturnSuccess;
    // Only an open interface is closed on the device; otherwise the state is just reset and
    // success is returned.
    if (_interfaceStatus == kInterfaceOpen) {
        const auto interface = interfaceInterface();
        result = interface ? interface->usbInterfaceClose() : kIOReturnNoDevice;
        if (result == kIOReturnSuccess) {
            platform::NSLog(QStringLiteral("The %1 was closed.\n").arg(descriptionText()));
        } else {
            platform::NSLog(QStringLiteral("close interface returned error %1\n")
                                .arg(LogText::errorName(result)));
        }
    }
    // Reset even when the close failed, so the object no longer counts the interface as open.
    _interfaceStatus = kInterfaceClosed;
    _state = kStateClosed;
    performSyncOnMainQueue([&] {
        // Only a real change is announced.
        if (_isOwned != 0) {
            changeValueForKey(QStringLiteral("isOwned"), [&] { _isOwned = 0; });
        }
    });
    return result;
}

void TBUSBPrinter::setIsOwned(std::int64_t value) {
    // Case by case: 0 closes for the user; any value while unowned opens and holds; 1 while -1
    // takes the interface back; every other pair, e.g. 1 while already 1, closes.
    const std::int64_t current = _isOwned;
    if (value == 0) {
        closeInterface(nullptr, true);
    } else if (current == 0) {
        // Held from now on until the user lets go, whatever the queries
        // running meanwhile would close.
        openInterface([self = shared_from_this()](IOReturn) { self->_heldForTheUser = true; });
    } else if (value == 1 && current == -1) {
        // Taking the interface back from another application: once the
        // pending open is abandoned, recompute the status text as if someone
        // were trying to open the interface.
        closeInterface(
            [self = shared_from_this()](IOReturn) {
                // Synchronous, so capturing self by reference holds.
                self->performSyncOnMainQueue([&self] {
                    printerInterestCallback(*self, self->deviceObject(),
                                            kIOMessageServiceIsAttemptingOpen, 0);
                });
            },
            true);
    } else {
        closeInterface(nullptr, true);
    }
}

// ---- Pipes and transfers ----

void TBUSBPrinter::getPipes() {
    performInlineOnCommandQueue([self = shared_from_this()] {
        const auto interface = self->interfaceInterface();
        if (!interface) {
            return;
        }
        std::uint8_t count = 0;
        if (const IOReturn result = interface->getNumEndpoints(count); result != kIOReturnSuccess) {
            platform::NSLog(
                QStringLiteral("failure for GetNumEndpoints on the open USB device; error=[%1]\n")
                    .arg(result));
            return;
        }
        // A later pipe of the same direction replaces an earlier one.
        for (unsigned pipe = 1; pipe <= count; ++pipe) {
            // Pipe references run from 1 to the endpoint count.
            const auto pipeRef = static_cast<std::uint8_t>(pipe);
            PipeProperties properties;
            if (interface->getPipeProperties(pipeRef, properties) != kIOReturnSuccess ||
                properties.transferType != kUSBBulk) {
                continue;
            }
            if (properties.direction == kUSBIn) {
                self->_bulkIN = pipeRef;
            } else if (properties.direction == kUSBOut) {
                self->_bulkOUT = pipeRef;
            }
        }
    });
}

bool TBUSBPrinter::writeToInterfaceWithData(const QByteArray& data) {
    platform::NSLog(QStringLiteral("writing to %1 interface with %2 byte payload")
                        .arg(descriptionText())
                        .arg(data.size()));
    const auto interface = interfaceInterface();
    IOReturn result = kIOReturnNoDevice;
    // The transfer length is 32-bit, so a larger payload is refused before any transfer starts.
    if (static_cast<quint64>(data.size()) > std::numeric_limits<std::uint32_t>::max()) {
        result = kIOReturnBadArgument;
    } else if (interface) {
        result = interface->writePipeTO(_bulkOUT, data.constData(),
                                        static_cast<std::uint32_t>(data.size()), kBulkTimeoutMs,
                                        kBulkTimeoutMs);
        clearStall(*interface, _bulkOUT, result, descriptionText());
    }
    // Recorded on every path, including the no-device and oversized cases.
    _writeStatus = result;
    return result == kIOReturnSuccess;
}

std::optional<QByteArray> TBUSBPrinter::interfaceReadDataOfSize(std::uint32_t size) {
    std::uint32_t transferred = 0;
    return interfaceReadDataOfSize(size, transferred);
}

std::optional<QByteArray> TBUSBPrinter::interfaceReadDataOfSize(std::uint32_t size,
                                                                std::uint32_t& transferred) {
    // The returned array always keeps all size bytes; only the first transferred of them came from
    // the device.
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    const auto interface = interfaceInterface();
    // In: the number of bytes requested; out: the number of bytes read. It is 0 when there is no
    // interface.
    transferred = interface ? size : 0;
    const IOReturn result = interface ? interface->readPipeTO(_bulkIN, buffer.data(), transferred,
                                                              kBulkTimeoutMs, kBulkTimeoutMs)
                                      : kIOReturnNoDevice;
    if (interface) {
        clearStall(*interface, _bulkIN, result, descriptionText());
    }
    // Recorded whether the read succeeded or not.
    _readStatus = result;
    if (result != kIOReturnSuccess) {
        return std::nullopt;
    }
    return buffer;
}

// ---- Resets ----

IOReturn TBUSBPrinter::resetUSBPrinter(bool other) {
    const auto interface = interfaceInterface();
    platform::NSLog(QStringLiteral("attempting soft reset of USB device with interface [%1]\n")
                        .arg(LogText::pointer(reinterpret_cast<std::uintptr_t>(interface.get()))));
    if (!interface) {
        return kIOReturnNoDevice;
    }
    std::uint8_t number = 0;
    if (const IOReturn result = interface->getInterfaceNumber(number); result != kIOReturnSuccess) {
        return result;
    }
    DeviceRequest request;
    // other selects the class request with the other recipient in place of the interface
    // recipient.
    request.bmRequestType = other ? kClassOtherOut : kClassInterfaceOut;
    request.bRequest = kSoftResetRequest;
    request.wValue = 0;
    // The request is aimed at this interface's number.
    request.wIndex = number;
    // No data stage, so no buffer is passed.
    request.wLength = 0;
    request.pData = nullptr;
    request.noDataTimeout = kSoftResetTimeoutMs;
    request.completionTimeout = kSoftResetTimeoutMs;
    return interface->controlRequestTO(request);
}

IOReturn TBUSBPrinter::resetUSBDevice() {
    const auto device = deviceInterface();
    if (!device) {
        return kIOReturnError;
    }
    // The device must be opened before it can be reset; the close follows whatever the reset
    // returned.
    if (const IOReturn opened = device->usbDeviceOpen(); opened != kIOReturnSuccess) {
        return opened;
    }
    const IOReturn result = device->resetDevice();
    device->usbDeviceClose();
    return result;
}

IOReturn TBUSBPrinter::reEnumerateUSBDevice() {
    const auto device = deviceInterface();
    if (!device) {
        return kIOReturnError;
    }
    if (const IOReturn opened = device->usbDeviceOpen(); opened != kIOReturnSuccess) {
        return opened;
    }
    // Re-enumerates with no options; the device is closed again on both outcomes.
    const IOReturn result = device->usbDeviceReEnumerate(0);
    if (result == kIOReturnSuccess) {
        platform::NSLog(QStringLiteral("Successfully reenumerated %1").arg(descriptionText()));
    } else {
        platform::NSLog(QStringLiteral("Failed to reenumerate %1 (%2)")
                            .arg(descriptionText(), LogText::errorName(result)));
    }
    device->usbDeviceClose();
    return result;
}
