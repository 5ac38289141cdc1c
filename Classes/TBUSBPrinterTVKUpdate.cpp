// The firmware update as the user starts it: the file check, the agreement,
// the readiness check, the final warning, the rewrite command that sends the
// printer into its update mode, the image, and the report once the printer
// is back with its new firmware. What happens at each return of the printer
// is the attach decision's (TBUSBPrinterTVKAttach.cpp).

#include <QtGlobal>
#include <chrono>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateOwnership.h"
#include "Classes/UpdateReturnWatch.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ApplicationTermination.h"
#include "protocol/InformationValues.h"
#include "protocol/StatusText.h"

using FirmwareUpdateProgress::Event;
namespace Status = FirmwareUpdateStatus;

namespace {

const QString kFileCorruptionTitle =
    QStringLiteral("-- File corruption --\n\nThere is a problem with the firmware files.");
const QString kFileCorruptionMessage = QStringLiteral("Contact customer support.");
const QString kBadFirmwareFileTitle = QStringLiteral("There was a problem with the firmware file!");
const QString kBadFirmwareFileMessage =
    QStringLiteral("This application may be damaged. Please download a new copy.");
const QString kNotOpenedTitle = QStringLiteral("The printer could not be opened");

// How long a printer may take to come back after each restart (seconds).
// The ceiling keeps every timer far from overflowing; the floor lets the
// simulator's printers, at a hundredth of a real one's times, be tested.
constexpr QLatin1StringView kRestartLimitKey{"firmwareUpdateRestartLimitSeconds"};
constexpr QLatin1StringView kProgrammingLimitKey{"firmwareUpdateProgrammingLimitSeconds"};
constexpr double kDefaultRestartLimitSeconds = 180;
constexpr double kDefaultProgrammingLimitSeconds = 600;
constexpr double kShortestLimitSeconds = 0.5;
constexpr double kLongestLimitSeconds = 24 * 3600;

std::chrono::milliseconds limitFromDefaults(QLatin1StringView key, double fallbackSeconds) {
    const double seconds = platform::UserDefaults::standard().numberForKey(
        key, fallbackSeconds, kShortestLimitSeconds, kLongestLimitSeconds);
    return std::chrono::milliseconds(qRound64(seconds * 1000));
}

bool isSuccess(platform::usb::IOReturn result) {
    return result == platform::usb::kIOReturnSuccess;
}

// The file that stands in the way, where one does, before the advice.
QString withRefusal(const QString& refusal, const QString& english) {
    const QString advice = platform::localized(english);
    return refusal.isEmpty() ? advice : refusal + QStringLiteral("\n\n") + advice;
}

// A refused update's ending: what went wrong, then the file.
QString refusalEnding(const QString& englishTitle, const QString& refusal) {
    const QString title = platform::localized(englishTitle);
    return refusal.isEmpty() ? title : title + QStringLiteral("\n\n") + refusal;
}

}  // namespace

// ---- Step 1: the user's command ----

void TBUSBPrinterTVK::updateFirmware(const QObject* /*sender*/) {
    if (!takeUpdate()) {
        return;
    }
    postUpdateStep(QStringLiteral("Checking the update files"));
    const CheckedUpdateFiles checked = checkedUpdateFiles();
    if (checked.files) {
        ShowKR5Warning();
        return;
    }
    showAlertWithTitle(
        kFileCorruptionTitle, withRefusal(checked.refusal, kFileCorruptionMessage),
        QStringList{QStringLiteral("Quit")},
        [self = selfPointer(), refusal = checked.refusal](const platform::AlertResponse&) {
            self->postUpdateEvent(Event::failed, refusalEnding(kFileCorruptionTitle, refusal));
            platform::terminateApplication();
        });
}

// ---- Step 2: readiness ----

void TBUSBPrinterTVK::proceedWithUpdateWhenReady() {
    if (printerStatus() == stringForMVStatusString(QString(kFirmwareUpdateModeStatus))) {
        uploadFirmware();
        return;
    }
    const double installed = installedFirmwareVersion();
    if (installed > availableFirmwareVersion() &&
        !platform::UserDefaults::standard().boolForKey(kInstallOlderFirmwareVersionKey)) {
        const QString message =
            platform::localized(QStringLiteral("This printer has firmware version %.2f installed."))
                .replace(QStringLiteral("%.2f"), QString::number(installed, 'f', 2));
        showAlertWithTitle(QStringLiteral("Firmware update not needed"), message, std::nullopt,
                           nullptr);
        postUpdateEvent(Event::notNeeded, firmwareVersion().value_or(QString()));
        return;
    }
    postUpdateStep(QStringLiteral("Checking that the printer is ready"));
    // Proceed asks again from the start; Cancel ends the update and gives
    // the interface back, which this step otherwise leaves open.
    const auto retryOrCancel = [weak = weakSelfPointer()](const platform::AlertResponse& response) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (response.button == platform::kAlertFirstButtonReturn) {
            self->proceedWithUpdateWhenReady();
            return;
        }
        self->closeInterface(nullptr);
        self->postUpdateEvent(Event::cancelled, QString());
    };
    const QStringList proceedOrCancel{QStringLiteral("Proceed"), QStringLiteral("Cancel")};
    openInterface([self = selfPointer(), retryOrCancel, proceedOrCancel](IOReturn result) {
        if (result == platform::usb::kIOReturnExclusiveAccess) {
            self->showAlertWithTitle(
                QStringLiteral("Printer Busy"),
                QStringLiteral("Another application is using the printer. Please proceed when the "
                               "printer becomes available."),
                proceedOrCancel, retryOrCancel);
            return;
        }
        if (!isSuccess(result)) {
            self->showAlertWithTitle(
                QStringLiteral("Printer Error"),
                QStringLiteral("The printer is not responding properly. Please power-cycle the "
                               "printer and try again."),
                proceedOrCancel, retryOrCancel);
            return;
        }
        self->getPrinterStatus([self, retryOrCancel, proceedOrCancel](const QString& code) {
            if (code == Status::kReadyStatus) {
                self->updateFirmwareReady();
                return;
            }
            const QString message =
                platform::localized(QStringLiteral("Please correct the following issue: %@"))
                    .replace(QStringLiteral("%@"), stringForMVStatusString(code));
            self->showAlertWithTitle(QStringLiteral("Printer Not Ready"), message, proceedOrCancel,
                                     retryOrCancel);
        });
    });
}

// ---- Step 3: the final warning ----

void TBUSBPrinterTVK::updateFirmwareReady() {
    const QString confirm =
        platform::localized(QStringLiteral("Update Firmware to %@"))
            .replace(QStringLiteral("%@"), newFirmwareVersion().value_or(QString()));
    showAlertWithTitle(
        QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?"),
        QStringLiteral("The printer may be permanently damaged if it is unplugged or loses power "
                       "during the update process."),
        QStringList{QStringLiteral("Cancel"), confirm},
        [self = selfPointer()](const platform::AlertResponse& response) {
            if (response.button == platform::kAlertFirstButtonReturn + 1) {
                self->updateFirmwareAndColorTables();
                return;
            }
            self->closeInterface(nullptr);
            self->postUpdateEvent(Event::cancelled, QString());
        });
}

// ---- Step 4: the rewrite command ----

void TBUSBPrinterTVK::updateFirmwareAndColorTables() {
    if (!firmwareVersion()) {
        performInlineOnCommandQueue([self = selfPointer()] { self->reEnumerateUSBDevice(); });
        postUpdateEvent(Event::failed,
                        QStringLiteral("The printer's firmware version is unknown; it was asked "
                                       "to attach again. Start the update again."));
        return;
    }
    // The files may have changed since the user's command checked them.
    const CheckedUpdateFiles checked = checkedUpdateFiles();
    if (!checked.files) {
        showAlertWithTitle(kFileCorruptionTitle,
                           withRefusal(checked.refusal, kFileCorruptionMessage), std::nullopt,
                           nullptr);
        postUpdateEvent(Event::failed, refusalEnding(kFileCorruptionTitle, checked.refusal));
        return;
    }
    setInFirmwareUpdateOnMainQueue(true);
    openInterface([self = selfPointer()](IOReturn result) {
        if (!isSuccess(result)) {
            self->stopUpdateUnopened(QStringLiteral(
                "The firmware was not changed. Start the update again when the printer is "
                "available."));
            return;
        }
        self->waitForPrinterStatusCode(Status::kReadyStatus);
        self->setOverridePrinterStatus(QStringLiteral("Updating firmware ..."));
        const DeviceInfoDictionaryPtr info = self->deviceInfoDict();
        info->setObjectForKey(info->objectForKey(DeviceInfoKey::firmwareVersion),
                              Status::kPreviousFirmwareKey);
        info->setObjectForKey(int(Status::firmwareStatusAwaitingUpdateMode), Status::kKey);
        self->beginUpdateHistory();
        if (self->sendPrinterCommand(kCmdFwFlashRewrite)) {
            self->expectReturn(Status::firmwareStatusAwaitingUpdateMode);
        } else {
            // The printer never heard it: no restart is coming.
            info->removeObjectForKey(Status::kKey);
            self->setInFirmwareUpdateOnMainQueue(false);
            self->showAlertWithTitle(
                QStringLiteral("The printer did not take the update command"),
                QStringLiteral("The firmware was not changed. Power-cycle the printer and start "
                               "the update again."),
                std::nullopt, nullptr);
            self->postUpdateEvent(Event::failed,
                                  QStringLiteral("The printer did not take the update command."));
        }
        self->closeInterface(nullptr);
    });
}

// ---- Step 5: the image ----

void TBUSBPrinterTVK::uploadFirmware() {
    // Read and checked once, before the printer is touched; the image sent
    // is the one checked.
    const CheckedUpdateFiles checked = checkedUpdateFiles();
    if (!checked.files) {
        platform::NSLog(QStringLiteral("failed to verify firmware archive"));
        showAlertWithTitle(kBadFirmwareFileTitle,
                           withRefusal(checked.refusal, kBadFirmwareFileMessage), std::nullopt,
                           nullptr);
        postUpdateEvent(Event::failed, refusalEnding(kBadFirmwareFileTitle, checked.refusal));
        return;
    }
    setInFirmwareUpdateOnMainQueue(true);
    openInterface([self = selfPointer(), image = checked.files->firmwareImage](IOReturn result) {
        if (!isSuccess(result)) {
            self->stopUpdateUnopened(QStringLiteral(
                "The update goes on when the printer can be reached again. If it does not, "
                "power-cycle the printer."));
            return;
        }
        self->setOverridePrinterStatus(QStringLiteral("Writing firmware ..."));
        self->postUpdateStep(QStringLiteral("Writing firmware ..."));
        platform::NSLog(QStringLiteral("Uploading firmware to printer"));
        const DeviceInfoDictionaryPtr info = self->deviceInfoDict();
        info->setObjectForKey(int(Status::firmwareStatusProgramming), Status::kKey);
        self->beginUpdateHistory();
        if (self->sendPrinterCommand(kCmdFwFlashProgram, image)) {
            self->expectReturn(Status::firmwareStatusProgramming);
        } else {
            // Still in its update mode with the old firmware: a power cycle
            // brings it back there, and that attach sends the image again.
            info->setObjectForKey(int(Status::firmwareStatusAwaitingUpdateMode), Status::kKey);
            self->setInFirmwareUpdateOnMainQueue(false);
            self->showAlertWithTitle(
                QStringLiteral("The printer did not take the firmware"),
                QStringLiteral("Power-cycle the printer. The update goes on when it returns."),
                std::nullopt, nullptr);
            self->postUpdateEvent(Event::failed,
                                  QStringLiteral("The printer did not take the firmware; it is "
                                                 "in its update mode. Power-cycle it to go on."));
        }
        self->closeInterface(nullptr);
    });
}

// ---- Step 6: the colour tables and the report ----

void TBUSBPrinterTVK::finishFirmwareUpdate() {
    platform::NSLog(QStringLiteral("-[TBUSBPrinterTVK finishFirmwareUpdate]"));
    postUpdateStep(QStringLiteral("Updating color tables ..."));
    updateColorTables(
        [self = selfPointer()](bool tablesSent) {
            platform::NSLog(QStringLiteral("-[TBUSBPrinterTVK finishFirmwareUpdate]_block_invoke"));
            self->reportFirmwareUpdate(tablesSent);
        },
        [self = selfPointer()] { self->reportFirmwareUpdate(false); });
}

void TBUSBPrinterTVK::reportFirmwareUpdate(bool succeeded) {
    const QString previous =
        deviceInfoDict()->stringForKey(Status::kPreviousFirmwareKey).value_or(QString());
    const QString current = firmwareVersion().value_or(QString());
    // A failure never reads as "updated": its event says what the alert says.
    const QString versions =
        succeeded ? twoVersionsText(QStringLiteral("Firmware version updated from %@ to %@"),
                                    previous, current)
                  : twoVersionsText(QStringLiteral("Previous firmware version: %@ current "
                                                   "version: %@"),
                                    previous, current);
    if (succeeded) {
        showAlertWithTitle(QStringLiteral("Firmware update was successful!"), versions,
                           QStringList{QStringLiteral("Finish")}, nullptr);
    } else {
        showAlertWithTitle(QStringLiteral("There was a problem with the firmware update!"),
                           versions, std::nullopt, nullptr);
    }
    setInFirmwareUpdateOnMainQueue(false);
    postUpdateEvent(succeeded ? Event::succeeded : Event::failed, versions);
    updatePrinterStatus();
}

// ---- Shared by the steps ----

QString TBUSBPrinterTVK::twoVersionsText(const QString& english, const QString& first,
                                         const QString& second) {
    QString text = platform::localized(english);
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    if (at >= 0) {
        text.replace(at, 2, first);
        const qsizetype next = text.indexOf(QStringLiteral("%@"), at + first.size());
        if (next >= 0) {
            text.replace(next, 2, second);
        }
    }
    return text;
}

QString TBUSBPrinterTVK::shippedFirmwareVersionText() {
    const QStringList words = newFirmwareVersion().value_or(QString()).split(QLatin1Char(' '));
    return words.isEmpty() ? QString() : words.last();
}

void TBUSBPrinterTVK::setInFirmwareUpdateOnMainQueue(bool value) {
    platform::DispatchQueue::main()->async([self = selfPointer(), value] {
        self->changeValueForKey(QStringLiteral("inFirmwareUpdate"),
                                [&] { self->setInFirmwareUpdate(value); });
    });
}

// An open that fails in the middle of an update leaves nothing to wait for:
// the flag goes, the stored status stays for the attach that finds the
// printer reachable again.
void TBUSBPrinterTVK::stopUpdateUnopened(const QString& whatNow) {
    setInFirmwareUpdateOnMainQueue(false);
    showAlertWithTitle(kNotOpenedTitle, whatNow, std::nullopt, nullptr);
    postUpdateEvent(Event::failed, platform::localized(kNotOpenedTitle) + QStringLiteral(". ") +
                                       platform::localized(whatNow));
}

void TBUSBPrinterTVK::expectReturn(int storedStatus) {
    const bool programming = storedStatus == Status::firmwareStatusProgramming;
    noteUpdateHistoryStatus(storedStatus);
    const std::chrono::milliseconds limit =
        programming ? limitFromDefaults(kProgrammingLimitKey, kDefaultProgrammingLimitSeconds)
                    : limitFromDefaults(kRestartLimitKey, kDefaultRestartLimitSeconds);
    postUpdateEvent(Event::restarting,
                    programming
                        ? QStringLiteral("Programming; the printer restarts with its new "
                                         "firmware")
                        : QStringLiteral("The printer restarts in its firmware update mode"));
    const QString key = keyUSBdevice();
    const std::optional<QString> icon = image();
    platform::DispatchQueue::main()->async([key, limit, icon] {
        UpdateReturnWatch::expect(key, limit, [key, icon] {
            platform::NSLog(QStringLiteral("printer %1 did not come back in time").arg(key));
            platform::AlertDescription alert;
            alert.title = platform::localized(QStringLiteral("The printer has not come back"));
            alert.message = platform::localized(
                QStringLiteral("Power-cycle the printer. The update goes on when it returns."));
            alert.icon = icon;
            alert.printerKey = key;
            alert.modality = platform::AlertModality::sheet;
            platform::presentAlert(alert);
            FirmwareUpdateProgress::post(
                key, Event::failed,
                QStringLiteral("The printer has not come back. Power-cycle the printer; the "
                               "update goes on when it returns."));
        });
    });
}

void TBUSBPrinterTVK::postUpdateStep(const QString& text) {
    postUpdateEvent(Event::step, text);
}

void TBUSBPrinterTVK::prepareForRelease() {
    const std::optional<int> stored = storedFirmwareUpdateStatus();
    if (_updateUnderWay.exchange(false) && !UpdateReturnWatch::isAwaited(keyUSBdevice())) {
        if (stored == Status::firmwareStatusAwaitingUpdateMode ||
            stored == Status::firmwareStatusProgramming) {
            // Between the restarts: the update goes on when it returns.
            expectReturn(*stored);
        } else {
            postUpdateEvent(Event::failed, QStringLiteral("The printer left before its firmware "
                                                          "was changed. Start the update again "
                                                          "when it is back."));
        }
    }
    TBUSBPrinter::prepareForRelease();
}

void TBUSBPrinterTVK::postUpdateEvent(Event event, const QString& text) {
    recordUpdateEnding(event, text);
    // A failure that leaves a stored status waits for the printer's return,
    // which this process carries on: it stays the owner until then.
    if (FirmwareUpdateProgress::isEnding(event) &&
        !(event == Event::failed && storedFirmwareUpdateStatus())) {
        UpdateOwnership::release(keyUSBdevice());
    }
    _updateUnderWay = !FirmwareUpdateProgress::isEnding(event);
    FirmwareUpdateProgress::post(keyUSBdevice(), event, text);
}
