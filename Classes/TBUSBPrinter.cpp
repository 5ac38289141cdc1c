/*
 * Implements the printer device object's shared and per-object state. This covers a process-wide
 * device-info store by key, a live-object count, identity strings built from the atomic USB IDs,
 * and string properties guarded by _stringsMutex whose setters announce each change under the
 * property's key. initWithInterfaceInterface runs off the main thread: it reads the device ID,
 * decodes manufacturer, model and serial number, and creates the command queue. Only then does it
 * set the device object, whose attach registers for interest messages and opens and closes the
 * interface once. Later work such as probe, hotPlug and release goes through the command queue
 * when one exists.
 */
#include "Classes/TBUSBPrinter.h"

#include <fmt/format.h>

#include <atomic>
#include <map>

#include "Classes/LogText.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"

namespace {

// The device-info store: for the life of the process, never persisted.
struct DeviceInfoStore {
    // Guards the map only; a dictionary handed out is used without this lock.
    std::mutex mutex;
    std::map<QString, DeviceInfoDictionaryPtr> dictionaries;
};

DeviceInfoStore& deviceInfoStore() {
    // Never destroyed: a printer's queue still at work while the process
    // exits reads and saves its information after static objects are gone.
    static DeviceInfoStore& store = *new DeviceInfoStore;
    return store;
}

// Incremented by each constructor and decremented by each destructor; atomic, so liveObjectCount
// may read it from any thread.
std::atomic<std::size_t> liveObjects = 0;

}  // namespace

TBUSBPrinter::TBUSBPrinter(CreationKey /*key*/)
    : _notificationPort(platform::usb::sharedRegistry()) {
    ++liveObjects;
    initialize();
}

TBUSBPrinter::~TBUSBPrinter() {
    --liveObjects;
}

std::size_t TBUSBPrinter::liveObjectCount() {
    return liveObjects;
}

// ---- Class operations ----

DeviceInfoDictionaryPtr TBUSBPrinter::deviceInfoForKey(const QString& key) {
    auto& store = deviceInfoStore();
    std::lock_guard lock(store.mutex);
    // operator[] inserts an empty slot for an unseen key, and the slot is filled here under the
    // lock. Each key therefore gets one dictionary, shared by every later caller, even when two
    // threads ask at once.
    auto& dictionary = store.dictionaries[key];
    if (!dictionary) {
        dictionary = DeviceInfoDictionary::dictionary();
    }
    return dictionary;
}

void TBUSBPrinter::setDeviceInfo(const DeviceInfoDictionaryPtr& dictionary, const QString& key) {
    platform::NSLog(
        QStringLiteral("+[TBUSBPrinter setDeviceInfo:forKey:]:[%1] : %2")
            .arg(key, dictionary ? dictionary->description() : QStringLiteral("(null)")));
    // A null dictionary is logged and leaves the stored one in place; otherwise it replaces the
    // entry for the key.
    if (!dictionary) {
        return;
    }
    auto& store = deviceInfoStore();
    std::lock_guard lock(store.mutex);
    store.dictionaries[key] = dictionary;
}

void TBUSBPrinter::setDeviceInfo(const QVariantMap& dictionary, const QString& key) {
    platform::NSLog(QStringLiteral("+[TBUSBPrinter setDeviceInfo:forKey:]:[%1] : %2")
                        .arg(key, DeviceInfoDictionary::describe(dictionary)));
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinter::supportedVendorIDsOfClass() const {
    return supportedVendorIDs();
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinter::supportedProductIDsOfClass() const {
    return supportedProductIDs();
}

// ---- Identity ----

QString TBUSBPrinter::idLocation() const {
    // Hexadecimal without padding: a location of 0x1A gives "1a". Vendor and product below are
    // decimal.
    return QString::number(_locationID.load(), 16);
}

QString TBUSBPrinter::idVendor() const {
    return QString::number(_vendorID.load());
}

QString TBUSBPrinter::idProduct() const {
    return QString::number(_productID.load());
}

QString TBUSBPrinter::keyUSBdevice() const {
    // Zero-padded upper-case hex of widths 4, 4 and 8. Vendor 0x1234, product 0x5 and location
    // 0x1A give "123400050000001A"; a value wider than its width gives more digits.
    return QString::fromStdString(
        fmt::format("{:04X}{:04X}{:08X}", _vendorID.load(), _productID.load(), _locationID.load()));
}

QString TBUSBPrinter::descriptionText() const {
    // One lock covers all three reads, so the text is one snapshot. The decoded manufacturer and
    // model win, and the USB strings are used when those are unset.
    std::lock_guard lock(_stringsMutex);
    return QStringLiteral("%1 %2 %3")
        .arg(LogText::orNull(_manufacturer ? _manufacturer : _vendorUSB),
             LogText::orNull(_model ? _model : _productUSB), LogText::orNull(_serialNumberUSB));
}

QByteArray TBUSBPrinter::descriptionUTF8() const {
    return descriptionText().toUtf8();
}

// ---- Stored properties ----

std::optional<QString> TBUSBPrinter::storedString(
    const std::optional<QString> TBUSBPrinter::*field) const {
    std::lock_guard lock(_stringsMutex);
    // The member pointer picks the field, so one locked read serves every string property.
    return this->*field;
}

void TBUSBPrinter::setStoredString(std::optional<QString> TBUSBPrinter::*field, const QString& key,
                                   const std::optional<QString>& value) {
    // The lock is held only for the write inside the change, not for the rest of what
    // changeValueForKey does.
    changeValueForKey(key, [&] {
        std::lock_guard lock(_stringsMutex);
        this->*field = value;
    });
}

std::optional<QString> TBUSBPrinter::manufacturer() const {
    return storedString(&TBUSBPrinter::_manufacturer);
}
void TBUSBPrinter::setManufacturer(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_manufacturer, QStringLiteral("manufacturer"), value);
}
std::optional<QString> TBUSBPrinter::model() const {
    return storedString(&TBUSBPrinter::_model);
}
void TBUSBPrinter::setModel(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_model, QStringLiteral("model"), value);
}
std::optional<QString> TBUSBPrinter::vendorUSB() const {
    return storedString(&TBUSBPrinter::_vendorUSB);
}
void TBUSBPrinter::setVendorUSB(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_vendorUSB, QStringLiteral("vendorUSB"), value);
}
std::optional<QString> TBUSBPrinter::productUSB() const {
    return storedString(&TBUSBPrinter::_productUSB);
}
void TBUSBPrinter::setProductUSB(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_productUSB, QStringLiteral("productUSB"), value);
}
std::optional<QString> TBUSBPrinter::serialNumberUSB() const {
    return storedString(&TBUSBPrinter::_serialNumberUSB);
}
void TBUSBPrinter::setSerialNumberUSB(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_serialNumberUSB, QStringLiteral("serialNumberUSB"), value);
}
std::optional<QString> TBUSBPrinter::raw1284DeviceID() const {
    return storedString(&TBUSBPrinter::_raw1284DeviceID);
}
void TBUSBPrinter::setRaw1284DeviceID(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_raw1284DeviceID, QStringLiteral("raw1284DeviceID"), value);
}
std::optional<QString> TBUSBPrinter::deviceID() const {
    return storedString(&TBUSBPrinter::_deviceID);
}
void TBUSBPrinter::setDeviceID(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_deviceID, QStringLiteral("deviceID"), value);
}
std::optional<QString> TBUSBPrinter::status() const {
    return storedString(&TBUSBPrinter::_status);
}
void TBUSBPrinter::setStatus(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_status, QStringLiteral("status"), value);
}
std::optional<QString> TBUSBPrinter::statusString() const {
    return storedString(&TBUSBPrinter::_statusString);
}
void TBUSBPrinter::setStatusString(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_statusString, QStringLiteral("statusString"), value);
}
std::optional<QString> TBUSBPrinter::image() const {
    return storedString(&TBUSBPrinter::_image);
}
void TBUSBPrinter::setImage(const std::optional<QString>& value) {
    setStoredString(&TBUSBPrinter::_image, QStringLiteral("image"), value);
}

bool TBUSBPrinter::isInterfaceOpen() const {
    // The object's state and the interface status must both agree; either one alone does not
    // count.
    return _state == kStateOpen && _interfaceStatus == kInterfaceOpen;
}

bool TBUSBPrinter::willOpenInterface() const {
    return _state == kStateOpenRequested && _interfaceStatus == kInterfaceOpenRequested;
}

// ---- The information dictionary ----

DeviceInfoDictionaryPtr TBUSBPrinter::deviceInfoDict() const {
    std::lock_guard lock(_handlesMutex);
    // Made lazily under _handlesMutex, so the first reader on any thread creates it once. It is
    // this object's own dictionary, apart from the process-wide store.
    if (!_deviceInfoDict) {
        _deviceInfoDict = DeviceInfoDictionary::dictionary();
    }
    return _deviceInfoDict;
}

std::optional<QString> TBUSBPrinter::printerSerialNumber() const {
    return deviceInfoDict()->stringForKey(DeviceInfoKey::printerSerialNumber);
}

std::optional<QString> TBUSBPrinter::firmwareVersion() const {
    return deviceInfoDict()->stringForKey(DeviceInfoKey::firmwareVersion);
}

std::optional<QString> TBUSBPrinter::printerStatus() const {
    return deviceInfoDict()->stringForKey(DeviceInfoKey::printerStatus);
}

void TBUSBPrinter::setPrinterStatus(const QString& text) {
    // Synchronous on the main queue, so the printerStatus notice reaches observers there. Because
    // the call waits, the text captured by reference outlives the block.
    performSyncOnMainQueue([&] {
        changeValueForKey(DeviceInfoKey::printerStatus, [&] {
            deviceInfoDict()->setObjectForKey(text, DeviceInfoKey::printerStatus);
        });
    });
}

// ---- Lifecycle ----

bool TBUSBPrinter::initWithInterfaceInterface(
    const std::shared_ptr<platform::usb::UsbInterface>& interface, Service service) {
    // No queue exists yet: everything up to its creation runs on this thread,
    // which discovery keeps off the main thread.
    setInterfaceInterface(interface);
    update1284DeviceID(
        [self = shared_from_this(), service](bool success, const std::optional<QString>& deviceID) {
            // Without a device ID the callback gives up, and the object is left with no command
            // queue and no device object.
            if (!success || !deviceID) {
                return;
            }
            self->decodeDeviceID(*deviceID, [&](const QString& manufacturer, const QString& model,
                                                const std::optional<QString>& serialNumber,
                                                const std::optional<QString>& /*description*/) {
                // The decoded values always go into the information dictionary. They go into the
                // manufacturer and model properties only where those are unset, and on the main
                // queue.
                const auto info = self->deviceInfoDict();
                info->setObjectForKey(manufacturer, DeviceInfoKey::manufacturer);
                info->setObjectForKey(model, DeviceInfoKey::model);
                self->performSyncOnMainQueue([&] {
                    if (!self->manufacturer()) {
                        self->setManufacturer(manufacturer);
                    }
                    if (!self->model()) {
                        self->setModel(model);
                    }
                });
                // The serial number from the device ID wins, and the USB serial string is the
                // fallback.
                self->createPrinterCommandQueue(
                    manufacturer, model, serialNumber ? serialNumber : self->serialNumberUSB());
                // setDeviceObject runs its work through performInlineOnCommandQueue, so it comes
                // after the queue is made.
                self->setDeviceObject(service);
            });
        });
    return true;
}

void TBUSBPrinter::setDeviceObject(Service service) {
    const QString method = QStringLiteral("-[TBUSBPrinter setDeviceObject:]");
    const auto handle = static_cast<std::int32_t>(service);
    platform::NSLog(QStringLiteral("%1 (%2)").arg(method).arg(handle));
    performInlineOnCommandQueue([self = shared_from_this(), service, method, handle] {
        platform::NSLog(QStringLiteral("%1 (%2) --- on command queue").arg(method).arg(handle));
        // Setting the same service again changes nothing and is logged.
        if (service == self->_deviceObject) {
            platform::NSLog(QStringLiteral("FAILED %1 (%2) --- oddly it was somehow already set")
                                .arg(method)
                                .arg(handle));
            return;
        }
        platform::Subscription previous;
        {
            std::lock_guard lock(self->_handlesMutex);
            // The old interest registration is moved out under the lock and reset after the lock
            // is released, so its teardown does not run while _handlesMutex is held.
            previous = std::move(self->_interestNotification);
        }
        previous.reset();
        // Zero detaches: the old registration goes and nothing new is attached, which is how
        // prepareForRelease clears the device object.
        if (service != 0) {
            self->attachToService(service);
        }
        self->_deviceObject = service;
    });
}

// Registers for the service's interest messages and makes the attach-time
// probe: an open and a close.
void TBUSBPrinter::attachToService(Service service) {
    platform::NSLog(QStringLiteral("setting new %1 class IOService object\n")
                        .arg(_notificationPort ? _notificationPort->serviceClassName(service)
                                               : QStringLiteral("(null)")));
    // Without a registry there are no interest messages, but the open-and-close probe below still
    // runs.
    if (_notificationPort) {
        platform::Subscription registration;
        const IOReturn result = _notificationPort->addInterestNotification(
            service,
            [weak = weak_from_this()](Service from, platform::usb::IOMessage message,
                                      std::uintptr_t argument) {
                const auto printer = weak.lock();
                if (!printer) {
                    return;
                }
                const auto queue = printer->printerCommandQueue();
                // Messages other than open attempts and closes, and any message before a command
                // queue exists, are handled inline in the callback.
                if (!queue || (message != platform::usb::kIOMessageServiceIsAttemptingOpen &&
                               message != platform::usb::kIOMessageServiceWasClosed)) {
                    printerInterestCallback(*printer, from, message, argument);
                    return;
                }
                // Our own open or close is told while the block that made it
                // still runs; judged after that block, the state is the one it left.
                queue->async([weak, from, message, argument] {
                    // After the command queue has run what was ahead of it, the message is handled
                    // on the main queue, if the printer still lives.
                    platform::DispatchQueue::main()->async([weak, from, message, argument] {
                        if (const auto later = weak.lock()) {
                            printerInterestCallback(*later, from, message, argument);
                        }
                    });
                });
            },
            registration);
        // A failed registration is only logged: the attach goes on and whatever registration came
        // back is still stored.
        if (result != platform::usb::kIOReturnSuccess) {
            platform::NSLog(QStringLiteral("IOServiceAddInterestNotification() returned %1 [%2]\n")
                                .arg(LogText::errorName(result),
                                     LogText::hex8(static_cast<std::uint32_t>(result))));
        }
        std::lock_guard lock(_handlesMutex);
        _interestNotification = std::move(registration);
    }
    const IOReturn opened = openInterface();
    // Any open result but exclusive access marks the attach probed; when the interface is held
    // exclusively elsewhere the state is left as it was.
    if (opened != platform::usb::kIOReturnExclusiveAccess) {
        _state = kStateAttachProbed;
    }
    // Closed within this block rather than queued behind it, so the attach's
    // open and close bracket it: work queued meanwhile (the attach probe, the
    // user's open) comes after the close, not before.
    closeInterfaceNow();
}

void TBUSBPrinter::prepareForRelease() {
    // Without a queue (no device ID was read) the work runs here and now.
    const Block release = [self = shared_from_this()] {
        // Interface, then device interface, then device object; setDeviceObject(0) drops the
        // interest registration without attaching anything new.
        self->setInterfaceInterface(nullptr);
        self->setDeviceInterface(nullptr);
        self->setDeviceObject(0);
    };
    if (const auto queue = printerCommandQueue()) {
        // Queued behind every command already on the printer's queue, so they run before its
        // resources go.
        queue->async(release);
    } else {
        release();
    }
}

void TBUSBPrinter::probe() {
    platform::NSLog(QStringLiteral("running probe on %1").arg(descriptionText()));
    // getDeviceCustomInfo runs through performInlineOnCommandQueue, in the command queue's order
    // with the printer's other work.
    performInlineOnCommandQueue([self = shared_from_this()] { self->getDeviceCustomInfo(); });
}

void TBUSBPrinter::updateInfo(const QObject* /*sender*/) {
    performInlineOnCommandQueue([self = shared_from_this()] { self->probe(); });
}

void TBUSBPrinter::hotPlug(const QObject* /*sender*/) {
    // Re-enumeration goes through the command queue like the printer's other USB work.
    performInlineOnCommandQueue([self = shared_from_this()] { self->reEnumerateUSBDevice(); });
}

std::optional<QByteArray> TBUSBPrinter::printerReply() {
    return std::nullopt;
}

void TBUSBPrinter::getDeviceCustomInfo() {}

void TBUSBPrinter::pendingOpenResumed(IOReturn /*result*/) {}
