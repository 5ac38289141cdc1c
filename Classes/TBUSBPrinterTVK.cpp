// The printer-family object as a whole: admission sets, creation with the
// restore of a re-attached printer's information, the model and its picture.

#include "Classes/TBUSBPrinterTVK.h"

#include "Classes/AdmittedModels.h"
#include "UsbIds.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedVendorIDs() {
    return IndexSet{usbids::kVendor, usbids::kVendorAlt};
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedProductIDs() {
    const std::set<std::uint16_t> admitted = AdmittedModels::productIDs();
    return IndexSet(admitted.begin(), admitted.end());
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedVendorIDsOfClass() const {
    return supportedVendorIDs();
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedProductIDsOfClass() const {
    return supportedProductIDs();
}

std::shared_ptr<TBUSBPrinterTVK> TBUSBPrinterTVK::selfPointer() {
    return std::static_pointer_cast<TBUSBPrinterTVK>(shared_from_this());
}

bool TBUSBPrinterTVK::initWithInterfaceInterface(
    const std::shared_ptr<platform::usb::UsbInterface>& interface, Service service) {
    if (!TBUSBPrinter::initWithInterfaceInterface(interface, service)) {
        return false;
    }
    const QString separator(64, QLatin1Char('+'));
    for (int line = 0; line < 3; ++line) {
        platform::NSLog(separator);
    }
    const QString key = keyUSBdevice();
    platform::NSLog(QStringLiteral("initing device for key %1").arg(key));
    // What the last object for this printer saved when it went away: how an
    // update in progress survives the printer's restarts.
    const QVariantMap saved = deviceInfoForKey(key)->dictionaryRepresentation();
    platform::NSLog(
        QStringLiteral("infoDict here is %1").arg(DeviceInfoDictionary::describe(saved)));
    deviceInfoDict()->addEntriesFromDictionary(saved);
    platform::DispatchQueue::main()->async([self = selfPointer(), saved] {
        const QString manufacturerKey = DeviceInfoKey::manufacturer;
        const QString modelKey = DeviceInfoKey::model;
        if (!self->manufacturer() && saved.contains(manufacturerKey)) {
            self->setManufacturer(saved.value(manufacturerKey).toString());
        }
        if (!self->model() && saved.contains(modelKey)) {
            self->setModel(saved.value(modelKey).toString());
        }
    });
    probeAtInit();
    return true;
}

void TBUSBPrinterTVK::probeAtInit() {
    // Without a queue (the device ID could not be read) every step would run
    // on the caller's thread, the main thread, blocking it on USB transfers.
    if (!printerCommandQueue()) {
        platform::NSLog(QStringLiteral("no command queue for %1; no attach probe")
                            .arg(QString::fromUtf8(descriptionUTF8())));
        return;
    }
    // Whatever it is doing now, a printer an update waited for is back, and
    // this object carries that update on.
    const auto update = printerUpdate();
    update->returned();
    _updateRun = update->currentRun();
    if (updatedElsewhere()) {
        return;
    }
    openInterface([self = selfPointer()](IOReturn result) {
        self->_attachProbeRefused = result == platform::usb::kIOReturnExclusiveAccess;
        self->attachDecision(result);
    });
}

void TBUSBPrinterTVK::pendingOpenResumed(IOReturn result) {
    // The probe closes the interface when done, as it does at attach.
    if (_attachProbeRefused.exchange(false)) {
        attachDecision(result);
    }
}

const TBUSBPrinterTVKModels::Model* TBUSBPrinterTVK::printerModel() const {
    return TBUSBPrinterTVKModels::modelForProductID(productID());
}

std::optional<QString> TBUSBPrinterTVK::image() const {
    const auto* model = printerModel();
    if (!model || !model->pictureName) {
        return std::nullopt;
    }
    return QString::fromLatin1(model->pictureName);
}

void TBUSBPrinterTVK::storeInfo(const QString& key, const QVariant& value,
                                const QString& announcedKey) {
    changeValueForKey(announcedKey, [&] { deviceInfoDict()->setObjectForKey(value, key); });
}
