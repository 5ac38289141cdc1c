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
#include "Classes/UpdateLimits.h"
#include "history/UpdateHistory.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ApplicationTermination.h"
#include "protocol/InformationValues.h"
#include "protocol/StatusText.h"
#include "support/InertText.h"

using FirmwareUpdateProgress::Event;
using FirmwareUpdateProgress::Step;
namespace Status = FirmwareUpdateStatus;

namespace {

const QString kFileCorruptionTitle =
    QStringLiteral("-- File corruption --\n\nThere is a problem with the firmware files.");
const QString kFileCorruptionMessage = QStringLiteral("Contact customer support.");
const QString kBadFirmwareFileTitle = QStringLiteral("There was a problem with the firmware file!");
const QString kBadFirmwareFileMessage =
    QStringLiteral("This application may be damaged. Please download a new copy.");
const QString kNotOpenedTitle = QStringLiteral("The printer could not be opened");
const QString kNotBackTitle = QStringLiteral("The printer has not come back");
const QString kNotBackMessage =
    QStringLiteral("Power-cycle the printer. The update goes on when it returns.");
const QString kTablesNotWritten = QStringLiteral(
    "The color tables were not all written; they are written once the printer is "
    "back.");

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
    // The busy state is set by takeUpdate, before any dialog, and cleared by
    // the update's ending: a second start meanwhile finds it.
    if (inFirmwareUpdate()) {
        platform::NSLog(QStringLiteral("an update of %1 is under way already").arg(keyUSBdevice()));
        return;
    }
    if (!takeUpdate()) {
        return;
    }
    postUpdateStep(Step::checkingFiles, QStringLiteral("Checking the update files"));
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
    postUpdateStep(Step::checkingPrinter, QStringLiteral("Checking that the printer is ready"));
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
    QString message = QStringLiteral(
        "The printer may be permanently damaged if it is unplugged or loses power during the "
        "update process.");
    // Asked before the user confirms: once the update runs without its
    // record, an interruption can no longer be carried on.
    if (const auto unrecorded = history::UpdateHistory::shared()->unrecordedUpdateWarning()) {
        message = platform::localized(message) + QStringLiteral("\n\n") + *unrecorded;
    }
    showAlertWithTitle(
        QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?"),
        message, QStringList{QStringLiteral("Cancel"), confirm},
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
        self->recordStepAhead(Status::firmwareStatusAwaitingUpdateMode);
        if (self->sendPrinterCommand(kCmdFwFlashRewrite)) {
            self->announceRestart(Status::firmwareStatusAwaitingUpdateMode);
        } else {
            // The printer never heard it: no restart is coming.
            self->printerUpdate()->returned();
            info->removeObjectForKey(Status::kKey);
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
    openInterface([self = selfPointer(), image = checked.files->firmwareImage](IOReturn result) {
        if (!isSuccess(result)) {
            self->stopUpdateUntilReachable();
            return;
        }
        self->setOverridePrinterStatus(QStringLiteral("Writing firmware ..."));
        self->postUpdateStep(Step::writingFirmware, QStringLiteral("Writing firmware ..."));
        platform::NSLog(QStringLiteral("Uploading firmware to printer"));
        self->recordStepAhead(Status::firmwareStatusProgramming);
        if (!self->sendPrinterCommand(kCmdFwFlashProgram, image)) {
            // A write that reports an error may still have delivered the
            // whole image: what the printer reads back at its return decides,
            // and one that did not take it is back in its update mode.
            platform::NSLog(
                QStringLiteral("the printer did not confirm the firmware image; its "
                               "return decides whether it took it"));
            self->postUpdateStep(
                Step::writingFirmware,
                QStringLiteral(
                    "The printer did not confirm the firmware; waiting for it to restart"));
        }
        self->announceRestart(Status::firmwareStatusProgramming);
        self->closeInterface(nullptr);
    });
}

// ---- Step 6: the colour tables and the report ----

void TBUSBPrinterTVK::finishFirmwareUpdate() {
    platform::NSLog(QStringLiteral("-[TBUSBPrinterTVK finishFirmwareUpdate]"));
    _writingColorTables = true;
    postUpdateStep(Step::writingColorTables, QStringLiteral("Updating color tables ..."));
    updateColorTables(
        [self = selfPointer()](const QStringList& tablesSent) {
            platform::NSLog(QStringLiteral("-[TBUSBPrinterTVK finishFirmwareUpdate]_block_invoke"));
            if (tablesSent.isEmpty()) {
                self->reportFirmwareUpdate(false, platform::localized(kTablesNotWritten));
                return;
            }
            self->reportFirmwareUpdate(
                true, platform::localized(QStringLiteral("Color tables written: %1"))
                          .arg(tablesSent.join(QStringLiteral(", "))));
        },
        [self = selfPointer()](const QString& refusal) {
            self->reportFirmwareUpdate(false, refusal);
        });
}

void TBUSBPrinterTVK::reportFirmwareUpdate(bool succeeded, const QString& addedLine,
                                           AddedLine added) {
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
    // The versions alone read the same for every failure.
    const QString message =
        addedLine.isEmpty() ? versions : versions + QLatin1Char('\n') + addedLine;
    if (succeeded) {
        showAlertWithTitle(QStringLiteral("Firmware update was successful!"), message,
                           QStringList{QStringLiteral("Finish")}, nullptr);
    } else {
        showAlertWithTitle(QStringLiteral("There was a problem with the firmware update!"), message,
                           std::nullopt, nullptr);
    }
    if (succeeded) {
        postUpdateEvent(Event::succeeded, versions);
    } else {
        postUpdateEvent(Event::failed, added == AddedLine::inEnding && !addedLine.isEmpty()
                                           ? versions + QLatin1Char(' ') + addedLine
                                           : versions);
    }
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

// At once on the main queue, where the user starts an update, so the busy
// state is there before anything else the user can do; posted from others.
void TBUSBPrinterTVK::setInFirmwareUpdateOnMainQueue(bool value) {
    const auto set = [self = selfPointer(), value] {
        self->changeValueForKey(QStringLiteral("inFirmwareUpdate"),
                                [&] { self->setInFirmwareUpdate(value); });
    };
    if (isMainQueue()) {
        set();
    } else {
        platform::DispatchQueue::main()->async(set);
    }
}

// An open that fails in the middle of an update: with a stored status the
// update waits for the attach that finds the printer reachable again.
void TBUSBPrinterTVK::stopUpdateUnopened(const QString& whatNow) {
    showAlertWithTitle(kNotOpenedTitle, whatNow, std::nullopt, nullptr);
    postUpdateEvent(Event::failed, platform::localized(kNotOpenedTitle) + QStringLiteral(". ") +
                                       platform::localized(whatNow));
}

// Written ahead: the step's record, in memory and in the history, and the
// wait for the restart exist before the printer hears the command, so
// neither a kill nor a printer that is back at once falls between them.
void TBUSBPrinterTVK::recordStepAhead(int storedStatus) {
    deviceInfoDict()->setObjectForKey(storedStatus, Status::kKey);
    beginUpdateHistory();
    noteUpdateHistoryStatus(storedStatus);
    armReturnWatch(storedStatus);
}

// Mid-update, where the printer has its stored status: its next attach
// carries the update on.
void TBUSBPrinterTVK::stopUpdateUntilReachable() {
    stopUpdateUnopened(
        QStringLiteral("The update goes on when the printer can be reached again. "
                       "If it does not, power-cycle the printer."));
}

void TBUSBPrinterTVK::expectReturn(int storedStatus, const QString& english) {
    noteUpdateHistoryStatus(storedStatus);
    armReturnWatch(storedStatus);
    announceRestart(storedStatus, english);
}

// Past its limit the printer is told about, but the update stays open: a
// late return carries it on to its one ending.
void TBUSBPrinterTVK::armReturnWatch(int storedStatus) {
    const std::chrono::milliseconds limit = storedStatus == Status::firmwareStatusProgramming
                                                ? UpdateLimits::programming()
                                                : UpdateLimits::restart();
    const QString key = keyUSBdevice();
    const std::optional<QString> icon = image();
    printerUpdate()->expectReturn(limit, [key, icon] {
        platform::NSLog(QStringLiteral("printer %1 did not come back in time").arg(key));
        platform::AlertDescription alert;
        alert.title = platform::localized(kNotBackTitle);
        alert.message = platform::localized(kNotBackMessage);
        alert.icon = icon;
        alert.printerKey = key;
        alert.modality = platform::AlertModality::sheet;
        platform::presentAlert(alert);
        FirmwareUpdateProgress::post(key, Event::waiting,
                                     platform::localized(kNotBackTitle) + QLatin1Char('.'));
    });
}

void TBUSBPrinterTVK::announceRestart(int storedStatus, const QString& english) {
    const bool programming = storedStatus == Status::firmwareStatusProgramming;
    const FirmwareUpdateProgress::Stage stage{
        programming ? Step::restartingWithNewFirmware : Step::enteringUpdateMode,
        std::chrono::duration_cast<std::chrono::seconds>(programming ? UpdateLimits::programming()
                                                                     : UpdateLimits::restart())};
    const QString said =
        !english.isEmpty() ? english
        : programming ? QStringLiteral("Programming; the printer restarts with its new firmware")
                      : QStringLiteral("The printer restarts in its firmware update mode");
    postUpdateEvent(Event::restarting, said, stage);
}

void TBUSBPrinterTVK::postUpdateStep(Step step, const QString& text) {
    postUpdateEvent(Event::step, text, {step});
}

void TBUSBPrinterTVK::prepareForRelease() {
    if (const auto update = printerUpdate(); update->running() && !update->awaited()) {
        if (betweenRestarts()) {
            // The update goes on when it returns.
            expectReturn(*storedFirmwareUpdateStatus(),
                         _writingColorTables ? QStringLiteral("The printer left during its color "
                                                              "tables; they are written once it "
                                                              "is back")
                                             : QString());
        } else {
            postUpdateEvent(Event::failed, QStringLiteral("The printer left before its firmware "
                                                          "was changed. Start the update again "
                                                          "when it is back."));
        }
    }
    TBUSBPrinter::prepareForRelease();
}

void TBUSBPrinterTVK::postUpdateEvent(Event event, const QString& text,
                                      FirmwareUpdateProgress::Stage stage) {
    // A failure the printer's return carries on from is not the update's
    // ending: the update waits, open and owned here, for that return.
    if (event == Event::failed && betweenRestarts()) {
        event = Event::waiting;
        closeInterface(nullptr);
    }
    if (FirmwareUpdateProgress::isEnding(event) && !endUpdate(event, text)) {
        platform::NSLog(QStringLiteral("the update of %1 has ended already; not ended again: %2")
                            .arg(keyUSBdevice(), inertText(text)));
        return;
    }
    FirmwareUpdateProgress::post(keyUSBdevice(), event, text, stage);
}

// Every ending in one order, before the front ends hear of it: the busy
// state goes and the interface goes back to the system's printer driver,
// even for an ending that comes too late; then, once per update, its record
// is closed and another program may update the printer.
bool TBUSBPrinterTVK::endUpdate(Event event, const QString& text) {
    setInFirmwareUpdateOnMainQueue(false);
    closeInterface(nullptr);
    return printerUpdate()->end(_updateRun, [&] { recordUpdateEnding(event, text); });
}
