// The attach decision: what a new device object does first, depending on
// whether an update was under way when its printer last left the bus.

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/StatusText.h"

namespace {

// The stored update status that carries an update across the printer's restarts.
constexpr QLatin1StringView kDeviceFirmwareStatusKey{"deviceFirmwareStatus"};

}  // namespace

void TBUSBPrinterTVK::attachDecision(IOReturn openResult) {
    if (openResult != platform::usb::kIOReturnSuccess) {
        return;
    }
    const QVariant storedStatus = deviceInfoDict()->objectForKey(kDeviceFirmwareStatusKey);
    if (storedStatus.isValid()) {
        resumeFirmwareUpdate(storedStatus);
        return;
    }
    // Held weakly, like the status query's retry that keeps it.
    getPrinterStatus([weak = weakSelfPointer()](const QString& status) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (status == kFirmwareUpdateModeStatus) {
            self->foundInFirmwareUpdateMode();
        } else {
            self->getDeviceCustomInfo();
        }
    });
}

// The update workflow takes over these two; until then such a printer is
// only reported, and left alone: the attach decision's open is given back.
void TBUSBPrinterTVK::resumeFirmwareUpdate(const QVariant& storedStatus) {
    platform::NSLog(
        QStringLiteral("found firmware update status %1 for %2; not resuming the update")
            .arg(storedStatus.toString(), keyUSBdevice()));
    closeInterface(nullptr);
}

void TBUSBPrinterTVK::foundInFirmwareUpdateMode() {
    platform::NSLog(
        QStringLiteral("%1 is in firmware update mode").arg(QString::fromUtf8(descriptionUTF8())));
    closeInterface(nullptr);
}
