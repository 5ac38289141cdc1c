// The USB serial-number option with its two notices and the print-queue
// clean-up, and the counter resets.

#include "Classes/PrintQueueRemoval.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresenter.h"
#include "protocol/InformationValues.h"
#include "protocol/PrinterReply.h"
#include "support/InertText.h"

namespace {

// Compared with the number protocol::firmwareVersionNumber makes of firmwareVersion(): for
// fromFirmware204 models, 2.03 has no option and 2.04 or later has it.
constexpr double kFirstKR5FirmwareWithUSBSerialOption = 2.04;

const QString kUsbISerialStringKey = QStringLiteral("usbISerialString");

}  // namespace

// ---- The option ----

double TBUSBPrinterTVK::installedFirmwareVersion() const {
    return protocol::firmwareVersionNumber(firmwareVersion());
}

bool TBUSBPrinterTVK::hasISerialSupport() const {
    using TBUSBPrinterTVKModels::USBSerialOption;
    const auto* model = printerModel();
    // A printer without a model counts as USBSerialOption::none, so it never has the option.
    switch (model ? model->usbSerialOption : USBSerialOption::none) {
        case USBSerialOption::always:
            return true;
        case USBSerialOption::fromFirmware204:
            return installedFirmwareVersion() >= kFirstKR5FirmwareWithUSBSerialOption;
        case USBSerialOption::none:
            break;
    }
    return false;
}

// The firmware version that decides an MV-KR5's support is stored on the main
// queue; asking there first lets a version read just before (in the same
// probe) count.
bool TBUSBPrinterTVK::hasISerialSupportNow() {
    // performSyncOnMainQueue runs the block before it returns, so supported holds the main queue's
    // answer when it is read.
    bool supported = false;
    performSyncOnMainQueue([&] { supported = hasISerialSupport(); });
    return supported;
}

// The stored device info is read here, not the printer; the value is whatever getUSB_ISerial last
// stored.
bool TBUSBPrinterTVK::usbISerial() const {
    return protocol::boolValue(deviceInfoDict()->stringForKey(DeviceInfoKey::usbISerial));
}

QString TBUSBPrinterTVK::usbISerialString() const {
    // Without support, the text says "Unavailable" whatever value is stored.
    if (!hasISerialSupport()) {
        return QStringLiteral("Unavailable");
    }
    return usbISerial() ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

void TBUSBPrinterTVK::getUSB_ISerial() {
    if (!hasISerialSupportNow()) {
        return;
    }
    openInterface([self = selfPointer()](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            return;
        }
        self->sendPrinterCommand(
            [self] { self->sendPrinterCommand(kCmdMntReadUsbISerial); }, nullptr,
            [self](const std::optional<QByteArray>& reply) {
                const std::optional<QString> text = protocol::replyText(reply);
                // No text in the reply leaves the stored value and its observers as they were.
                if (!text) {
                    return;
                }
                const QString value = protocol::usbISerialValueFromReply(*text);
                // Stored under both keys, so usbISerial() and usbISerialString see the printer's
                // own value from then on.
                self->storeInfo(DeviceInfoKey::usbISerial, value, kUsbISerialStringKey);
                // Equal to the stored value now, so nothing is sent; observers
                // of usbISerial still hear of it.
                self->setUsbISerial(protocol::boolValue(value));
                platform::NSLog(QStringLiteral("usbISerial value: %1").arg(inertText(value)));
            });
        self->closeInterface(nullptr);
    });
}

void TBUSBPrinterTVK::setUSB_ISerial(bool enabled) {
    if (!hasISerialSupportNow()) {
        return;
    }
    openInterface([self = selfPointer(), enabled](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            return;
        }
        // The write is followed by a read-back, so the stored value is what the printer reports,
        // not what was asked for.
        self->sendPrinterCommand(kCmdMntWriteUsbISerial, protocol::usbISerialPayload(enabled));
        self->getUSB_ISerial();
    });
}

void TBUSBPrinterTVK::setUsbISerial(bool enabled) {
    // Observers hear of the key even when nothing changes. A value that differs from the stored
    // one starts setEnabledUSBSerial, with no completion.
    changeValueForKey(QStringLiteral("usbISerial"), [&] {
        if (usbISerial() != enabled) {
            setEnabledUSBSerial(enabled);
        }
    });
}

void TBUSBPrinterTVK::setEnabledUSBSerial(bool enabled, USBSerialChangeBlock completion) {
    // Posted to the main queue, behind the notices and the read-back's reply;
    // without a failure the option read back tells how it went.
    const auto finish = [self = selfPointer(), enabled,
                         completion](std::optional<USBSerialChange> failure) {
        if (!completion) {
            return;
        }
        platform::DispatchQueue::main()->async([self, enabled, completion, failure] {
            // With no failure, the stored option decides. Asked for true and read back true gives
            // changed; a value still false gives notReadBack.
            completion(failure.value_or(self->usbISerial() == enabled
                                            ? USBSerialChange::changed
                                            : USBSerialChange::notReadBack));
        });
    };
    // The steps run in this order: open, the owner's refusal, support, the write and read-back,
    // the close, and only then the notice and the queue removal.
    openInterface([self = selfPointer(), enabled, finish](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            // Both the alert and the busy result come from this failed open; the interface was not
            // opened, so nothing is closed.
            self->showPrinterBusyAlert();
            finish(USBSerialChange::busy);
            return;
        }
        // A refusal is logged with its reason, and the interface is given back before the caller
        // hears refused.
        if (const auto refusal = self->changeRefusal(protocol::CommandEffect::changesSetting)) {
            platform::NSLog(QStringLiteral("the USB serial-number option of %1 is not changed: %2")
                                .arg(self->keyUSBdevice(), *refusal));
            self->closeInterface(nullptr);
            finish(USBSerialChange::refused);
            return;
        }
        // Without the option nothing changes, so there is nothing to power-cycle for.
        if (!self->hasISerialSupportNow()) {
            platform::NSLog(QStringLiteral("%1 has no USB serial number option to change")
                                .arg(QString::fromUtf8(self->descriptionUTF8())));
            self->closeInterface(nullptr);
            finish(USBSerialChange::unsupported);
            return;
        }
        self->setUSB_ISerial(enabled);
        // The close's own result is ignored: the notice, the queue removal and the finish all
        // follow it in any case.
        self->closeInterface([self, finish](IOReturn) {
            self->showPowerCycleAlert();
            self->deleteExistingPrinterQueues();
            finish(std::nullopt);
        });
    });
}

// ---- The two notices and the clean-up ----

void TBUSBPrinterTVK::showPowerCycleAlert() {
    // Judged on the main queue, after the option read back just before is stored.
    platform::DispatchQueue::main()->async([self = selfPointer()] {
        auto& defaults = platform::UserDefaults::standard();
        // This key is set by the check box further down; once it is set, the notice is never shown
        // again.
        if (defaults.boolForKey(kSuppressPowerCycleAlertKey)) {
            return;
        }
        const std::optional<QString> serialNumber = self->serialNumberUSB();
        // An absent or empty serial number counts as none. The option on with no serial reported,
        // or off with one reported, means a power-cycle is still needed, so the notice is shown.
        const bool reportsSerialNumber = serialNumber && !serialNumber->isEmpty();
        if (self->usbISerial() == reportsSerialNumber) {
            return;  // the setting is already in effect
        }
        platform::AlertDescription alert;
        alert.title = platform::localized(
            QStringLiteral("Please power-cycle the selected printer now to complete the process!"));
        alert.icon = self->image();
        platform::AlertCheckBox doNotShowAgain;
        doNotShowAgain.title =
            platform::localized(QStringLiteral("Do not show this message again"));
        alert.checkBox = doNotShowAgain;
        alert.printerKey = self->keyUSBdevice();
        // Only a checked box writes the suppression; an unchecked one leaves the defaults as they
        // were.
        platform::presentAlert(alert, [](const platform::AlertResponse& response) {
            if (response.checkBoxState) {
                platform::UserDefaults::standard().setBool(true, kSuppressPowerCycleAlertKey);
            }
        });
    });
}

void TBUSBPrinterTVK::showPrinterBusyAlert() {
    // Posted to the main queue like the power-cycle notice; the alert sets only a title, the icon
    // and the printer key.
    platform::DispatchQueue::main()->async([self = selfPointer()] {
        platform::AlertDescription alert;
        alert.title =
            platform::localized(QStringLiteral("The Selected Printer is Unavailable. (Busy)"));
        alert.icon = self->image();
        alert.printerKey = self->keyUSBdevice();
        platform::presentAlert(alert);
    });
}

void TBUSBPrinterTVK::deleteExistingPrinterQueues() {
    // The queues go with the option's change, so the same owner decides.
    if (const auto refusal = changeRefusal(protocol::CommandEffect::changesSetting)) {
        platform::NSLog(QStringLiteral("print queues not removed: %1").arg(*refusal));
        return;
    }
    // Removal is handed to PrintQueueRemoval with the platform's program runner; no result is
    // looked at here.
    PrintQueueRemoval::removeQueues(platform::programRunner());
}

// ---- Counters ----

void TBUSBPrinterTVK::resetCounter(QChar letter, ChangeBlock completion) {
    // Every outcome reaches completion on the main queue: nullopt on success, otherwise a text to
    // show. With no completion, nothing is posted.
    const auto finish = [completion](std::optional<QString> failure) {
        if (completion) {
            platform::DispatchQueue::main()->async(
                [completion, failure = std::move(failure)] { completion(failure); });
        }
    };
    openInterface([self = selfPointer(), letter, finish](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            finish(platform::localized(QStringLiteral("The printer is busy.")));
            return;
        }
        if (auto refusal = self->changeRefusal(protocol::CommandEffect::changesSetting)) {
            // The owner's refusal text is passed on as it is, as the failure.
            finish(std::move(refusal));
            return;
        }
        const std::optional<QByteArray> payload = protocol::counterResetPayload(letter);
        // A letter that counterResetPayload yields nothing for, and a send that fails, both report
        // that the counter was not reset; the send is skipped when there is no payload.
        if (!payload || !self->sendPrinterCommand(kCmdMntClearCounter, *payload)) {
            finish(platform::localized(QStringLiteral("The counter was not reset.")));
            return;
        }
        finish(std::nullopt);
    });
}
