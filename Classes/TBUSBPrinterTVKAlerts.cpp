// The device's dialogs: the two alert operations every update dialog goes
// through, the agreement dialog that opens an update and its warning texts.

#include "Classes/TBUSBPrinterTVK.h"
#include "UsbIds.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/ApplicationTermination.h"

namespace {

constexpr double kFirstKR5FirmwareWithoutMediaNotice = 2.04;

// Translated first, then filled, so a translation may move the placeholder.
QString filled(const QString& english, const QString& placeholder, const QString& value) {
    // The lookup uses the English text with the placeholder still in it; replace then fills every
    // occurrence of the placeholder in the translated result.
    return platform::localized(english).replace(placeholder, value);
}

}  // namespace

void TBUSBPrinterTVK::showAlertWithTitle(const std::optional<QString>& title,
                                         const std::optional<QString>& message,
                                         const std::optional<QStringList>& buttonTitles,
                                         AlertResultBlock completion) {
    // Each absent argument gets its default here: the title "Alert", an empty message and a single
    // "OK" button. The dialog has no check box, warning style and no layout hook. A given but
    // empty title with an empty message still shows nothing.
    showCustomAlertWithTitle(title.value_or(QStringLiteral("Alert")), message.value_or(QString()),
                             buttonTitles.value_or(QStringList{QStringLiteral("OK")}), std::nullopt,
                             platform::AlertStyle::warning, nullptr, std::move(completion));
}

void TBUSBPrinterTVK::showCustomAlertWithTitle(
    const std::optional<QString>& title, const std::optional<QString>& message,
    const std::optional<QStringList>& buttonTitles,
    const std::optional<platform::AlertCheckBox>& accessoryView, platform::AlertStyle alertStyle,
    AlertLayoutBlock customLayout, AlertResultBlock completion) {
    // Logged on every call, including calls that return early below.
    platform::NSLog(QStringLiteral(
        "-[TBUSBPrinterTVK "
        "showCustomAlertWithTitle:message:buttonTitles:accessoryView:alertStyle:customLayout:"
        "completion:]"));
    // An absent text counts as empty here. On this early return completion never runs, so a caller
    // waiting on the answer would wait forever.
    if (title.value_or(QString()).isEmpty() && message.value_or(QString()).isEmpty()) {
        return;
    }
    platform::AlertDescription alert;
    // The model's picture name, or none for a product outside the family or a model without one.
    alert.icon = image();
    alert.title =
        title ? platform::localized(*title) : platform::localized(QStringLiteral("Alert"));
    alert.message = message ? platform::localized(*message) : QString();
    alert.checkBox = accessoryView;
    alert.style = alertStyle;
    alert.modality = platform::AlertModality::sheet;
    // The sheet is tied to this printer through its USB device key.
    alert.printerKey = keyUSBdevice();
    // An empty button list falls back to one "OK" button, just like an absent list.
    if (buttonTitles && !buttonTitles->isEmpty()) {
        for (const QString& button : *buttonTitles) {
            alert.buttons.append(platform::localized(button));
        }
    } else {
        alert.buttons.append(platform::localized(QStringLiteral("OK")));
    }
    // The alert is copied into the block, which is mutable so that customLayout edits that copy on
    // the main queue, whatever queue the caller is on. The block holds no pointer to this object.
    platform::DispatchQueue::main()->async([alert, customLayout, completion]() mutable {
        if (customLayout) {
            customLayout(alert);
        }
        platform::presentAlert(alert, [completion](const platform::AlertResponse& response) {
            if (completion) {
                completion(response);
            }
        });
    });
}

void TBUSBPrinterTVK::ShowKR5Warning() {
    platform::AlertCheckBox agreement;
    agreement.title = platform::localized(QStringLiteral("I Agree"));
    agreement.state = false;
    // A weak pointer, so the check box does not keep the device object alive; each toggle hands a
    // definite state to setToggleAgreed.
    agreement.toggled = [weak = weakSelfPointer()](bool state) {
        if (const auto self = weak.lock()) {
            self->setToggleAgreed(state);
        }
    };
    // The agreement is cleared, between change notices, before every showing, so a tick from an
    // earlier dialog never carries over.
    changeValueForKey(QStringLiteral("customerDidAgree"), [this] { _customerDidAgree = false; });

    showCustomAlertWithTitle(
        QStringLiteral("Attention:"), updateWarningText(),
        QStringList{QStringLiteral("Quit"), QStringLiteral("Continue")}, agreement,
        platform::AlertStyle::critical,
        // "Continue" only while "I Agree" is ticked.
        [](platform::AlertDescription& alert) {
            // Button index 1 is "Continue" in the list [Quit, Continue]. The hook only sets this
            // when both buttons and the check box are present.
            if (alert.buttons.size() >= 2 && alert.checkBox) {
                alert.checkBox->enablesButton = 1;
            }
        },
        [self = selfPointer()](const platform::AlertResponse& response) {
            switch (response.button) {
                // "Quit": the cancellation is posted before the application terminates.
                case platform::kAlertFirstButtonReturn:
                    self->postUpdateEvent(FirmwareUpdateProgress::Event::cancelled,
                                          QStringLiteral("Quit"));
                    platform::terminateApplication();
                    break;
                // "Continue" goes on to the readiness check only when the reported check-box state
                // tests true; otherwise it falls through to the decline.
                case platform::kAlertFirstButtonReturn + 1:
                    if (response.checkBoxState) {
                        self->proceedWithUpdateWhenReady();
                        break;
                    }
                    [[fallthrough]];
                default:
                    // Closed unanswered, or not agreed: declined, nothing done.
                    self->postUpdateEvent(FirmwareUpdateProgress::Event::cancelled,
                                          QStringLiteral("not agreed"));
                    break;
            }
        });
}

void TBUSBPrinterTVK::setToggleAgreed(std::optional<bool> checkBoxState) {
    if (!checkBoxState) {
        return;  // not sent by the check box
    }
    changeValueForKey(QStringLiteral("customerDidAgree"),
                      [this, checkBoxState] { _customerDidAgree = *checkBoxState; });
}

QString TBUSBPrinterTVK::updateWarningText() {
    // The agreement text is chosen by product ID: the MV-KR5 gets its own text, every other model
    // the generic one.
    return productID() == usbids::kProductMVKR5 ? KR5UpdateWarningText()
                                                : genericUpdateWarningText();
}

QString TBUSBPrinterTVK::KR5UpdateWarningText() {
    const QString mediaNotice =
        installedFirmwareVersion() < kFirstKR5FirmwareWithoutMediaNotice
            ? platform::localized(
                  QStringLiteral(" Please use up all KR5 media before using this update tool."))
            : QString();
    // The version the printer is upgraded to is the shipped firmware's; the
    // application's own version number says nothing about the printer.
    const QString target = shippedFirmwareVersionText();
    // Translated first, then "%@" becomes the shipped version word (for example "02.06") and "%s"
    // becomes the media notice or nothing.
    return platform::localized(
               QStringLiteral(
                   "This update tool is for the TVK KR5 printer. It will upgrade the printer to "
                   "%@.\n\nOnce updated, the KR5 printer will REQUIRE the use of KR5HS media "
                   "packs.%s This process cannot be undone."))
        .replace(QStringLiteral("%@"), target)
        .replace(QStringLiteral("%s"), mediaNotice);
}

QString TBUSBPrinterTVK::genericUpdateWarningText() {
    // The version filled in is the firmware file's name, for example "MV14 01.61". Getting it may
    // run the archive check when no list is stored yet, and it is left empty when there is none.
    return filled(
        QStringLiteral("This update tool will upgrade the printer firmware to version %@. "
                       "This process cannot be undone"),
        QStringLiteral("%@"), newFirmwareVersion().value_or(QString()));
}
