// The information queries and the information probe.

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/InformationValues.h"
#include "protocol/PrinterReply.h"
#include "protocol/StatusText.h"
#include "support/InertText.h"

// If the interface does not open, nothing is sent and replyBlock is never called, so callers get
// no reply at all rather than an empty one. Otherwise the command goes out through the overload
// that takes a sending block, and its reply reaches replyBlock.
void TBUSBPrinterTVK::query(PrinterCommandCode code, ReplyBlock replyBlock) {
    openInterface([self = selfPointer(), code, replyBlock](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            return;
        }
        self->sendPrinterCommand([self, code] { self->sendPrinterCommand(code); }, nullptr,
                                 replyBlock);
    });
}

// Sends on the caller's own thread and then reads the reply that send left behind. A reply with no
// text gives no version, and text that is present is passed to firmwareVersionFromReply.
std::optional<QString> TBUSBPrinterTVK::inlineGetFirmwareString() {
    sendPrinterCommand(kCmdInfoFirmwareVersion);
    const std::optional<QString> text = protocol::replyText(printerReply());
    if (!text) {
        return std::nullopt;
    }
    return protocol::firmwareVersionFromReply(*text);
}

// Unlike the firmware and serial queries, a failed send returns none at once, before any reply is
// read.
std::optional<QString> TBUSBPrinterTVK::inlineGetPrinterStatus() {
    if (!sendPrinterCommand(kCmdStatus)) {
        return std::nullopt;
    }
    return protocol::replyText(printerReply());
}

// Returns the reply text as it stands, or none when the reply has no text.
std::optional<QString> TBUSBPrinterTVK::inlineGetPrinterSerialNumber() {
    sendPrinterCommand(kCmdInfoSerialNumber);
    return protocol::replyText(printerReply());
}

void TBUSBPrinterTVK::getPrinterFirmwareVersion() {
    query(kCmdInfoFirmwareVersion, [self = selfPointer()](const std::optional<QByteArray>& reply) {
        const std::optional<QString> text = protocol::replyText(reply);
        if (!text) {
            return;
        }
        const QString version = protocol::firmwareVersionFromReply(*text);
        self->storeInfo(DeviceInfoKey::firmwareVersion, version, DeviceInfoKey::firmwareVersion);
        platform::NSLog(QStringLiteral("printer firmware version: %1").arg(inertText(version)));
    });
}

void TBUSBPrinterTVK::updatePrinterSerialNumber() {
    query(kCmdInfoSerialNumber, [self = selfPointer()](const std::optional<QByteArray>& reply) {
        // A missing reply is stored as the text NULL rather than skipped, so the key is written
        // whenever the reply block runs.
        const QString serialNumber = protocol::replyText(reply).value_or(QStringLiteral("NULL"));
        const QString key = DeviceInfoKey::printerSerialNumber;
        platform::NSLog(QStringLiteral("%1: %2").arg(key, inertText(serialNumber)));
        self->storeInfo(key, serialNumber, key);
    });
}

void TBUSBPrinterTVK::getPrinterLifetimeCounter() {
    query(kCmdMntReadCounterLife, [self = selfPointer()](const std::optional<QByteArray>& reply) {
        const std::optional<QString> text = protocol::replyText(reply);
        if (!text) {
            return;
        }
        const QString counter = protocol::lifetimeCounterFromReply(*text);
        // Unlike the other queries, the third argument here differs from the info key.
        self->storeInfo(DeviceInfoKey::lifetimeCounter, counter, QStringLiteral("lifetimeCounter"));
        platform::NSLog(QStringLiteral("lifetime counter value: %1").arg(counter));
    });
}

std::optional<QString> TBUSBPrinterTVK::lifetimeCounter() const {
    // Reads only what getPrinterLifetimeCounter stored, so it is none until that query's reply has
    // arrived.
    return deviceInfoDict()->stringForKey(DeviceInfoKey::lifetimeCounter);
}

void TBUSBPrinterTVK::getDeviceCustomInfo() {
    // A printer left alone, or updated by another process, gets no queries. updatedElsewhere also
    // marks it left alone.
    if (_leftAlone || updatedElsewhere()) {
        return;
    }
    // Held weakly, like the status query's retry that keeps it.
    getPrinterStatus([weak = weakSelfPointer()](const QString& status) {
        const auto self = weak.lock();
        // A printer waiting in its firmware update mode is not queried further.
        if (!self || status == kFirmwareUpdateModeStatus) {
            return;
        }
        self->openInterface([self](IOReturn result) {
            if (result != platform::usb::kIOReturnSuccess) {
                return;
            }
            // On the command queue with the interface open, so each step
            // sends its command and reads its reply before the next begins.
            self->getPrinterFirmwareVersion();
            self->getPrinterLifetimeCounter();
            self->getPrinterColorTableVersion(nullptr);
            self->getPrinterColorTableChecksum(nullptr);
            self->updatePrinterSerialNumber();
            self->getUSB_ISerial();
            // Queued after the six queries, so the interface closes only once they have all run.
            self->closeInterface(nullptr);
        });
    });
}
