// The attach decision: what a new device object does first. The stored
// update status says whether an update was under way when this printer last
// left the bus, and so which step of the update its return stands for:
//
//   stored status   printer found                     next
//   none            mid-update at another USB port    say its update ends there; then as below
//   none            in update mode ("FU00001")        ask: send the image, or power-cycle
//   none            anything else                     the information probe
//   1               in update mode                    send the image (status 2)
//   1               anything else                     report: the update did not start
//   2               the KR5's intermediate firmware   wait for its next restart
//   2               the shipped firmware              colour tables and report (status 3)
//   2               any other firmware / update mode  report the failure; offer the update again
//   2               no firmware version read          say so; the next return decides
//   3 or other      -                                 clean up, information probe
//
// After the program itself restarts, the status comes from the update
// history's open attempt of this printer instead (TBUSBPrinterTVKHistory.cpp).

#include <chrono>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateLimits.h"
#include "Classes/UpdateOwnership.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/InformationValues.h"
#include "protocol/StatusText.h"
#include "support/InertText.h"

using FirmwareUpdateProgress::Event;
namespace Status = FirmwareUpdateStatus;

namespace {

constexpr std::chrono::seconds kIntermediateFirmwarePause{1};

}  // namespace

void TBUSBPrinterTVK::attachDecision(IOReturn openResult) {
    if (openResult != platform::usb::kIOReturnSuccess) {
        return;
    }
    const std::optional<int> storedStatus = storedFirmwareUpdateStatus();
    if (storedStatus) {
        attachWithStoredStatus(*storedStatus);
        return;
    }
    if (const std::optional<qint64> attempt = unfinishedUpdateAttempt()) {
        offerToCarryOn(*attempt);
        return;
    }
    endUpdateLeftAtAnotherPort();
    attachWithNoUpdate();
}

void TBUSBPrinterTVK::attachWithStoredStatus(int storedStatus, bool announceReturn) {
    attachWithStoredStatus(storedStatus, announceReturn,
                           platform::DispatchQueue::Clock::now() + UpdateLimits::restart(), 1);
}

void TBUSBPrinterTVK::attachWithStoredStatus(int storedStatus, bool announceReturn,
                                             platform::DispatchQueue::Clock::time_point giveUpAt,
                                             int attempt) {
    setInFirmwareUpdateOnMainQueue(true);
    const std::optional<QString> firmwareRead = inlineGetFirmwareString();
    if (!firmwareRead && storedStatus == Status::firmwareStatusProgramming) {
        // A boot loader that says it waits in its update mode has said
        // enough; only a printer that says nothing is asked again.
        const bool inUpdateMode = inlineGetPrinterStatus() == QString(kFirmwareUpdateModeStatus);
        if (!inUpdateMode && !UpdateLimits::givesUp(attempt, giveUpAt)) {
            // The printer is not held between the attempts.
            closeInterface(nullptr);
            retryAttachWithStoredStatus(storedStatus, announceReturn, giveUpAt, attempt + 1);
            return;
        }
        attachWithFirmwareUnread(inUpdateMode);
        closeInterface(nullptr);
        return;
    }
    const QString firmware = firmwareRead.value_or(QString());
    storeFirmwareVersionFromQueue(firmware);
    platform::NSLog(QStringLiteral("printer firmware is currently reported as \"%1\"")
                        .arg(inertText(firmware)));
    switch (storedStatus) {
        case Status::firmwareStatusAwaitingUpdateMode:
            attachAwaitingUpdateMode(announceReturn);
            break;
        case Status::firmwareStatusProgramming:
            if (firmware == Status::kIntermediateKR5Firmware) {
                attachWithIntermediateFirmware();
                return;
            }
            attachAfterProgramming(firmware, announceReturn);
            break;
        default:
            attachAfterUpdate();
            break;
    }
    closeInterface(nullptr);
}

// Posted rather than slept, so the queue goes on; a printer that left
// meanwhile is not asked again, its next attach decides.
void TBUSBPrinterTVK::retryAttachWithStoredStatus(
    int storedStatus, bool announceReturn, platform::DispatchQueue::Clock::time_point giveUpAt,
    int attempt) {
    platform::NSLog(QStringLiteral("no firmware version read after programming; asking again"));
    printerCommandQueue()->asyncAfter(
        UpdateLimits::kRetryPause,
        [weak = weakSelfPointer(), storedStatus, announceReturn, giveUpAt, attempt] {
            const auto self = weak.lock();
            if (!self || self->deviceObject() == 0) {
                return;
            }
            if (self->openInterface() != platform::usb::kIOReturnSuccess) {
                self->stopUpdateUntilReachable();
                return;
            }
            self->attachWithStoredStatus(storedStatus, announceReturn, giveUpAt, attempt);
        });
}

void TBUSBPrinterTVK::attachWithNoUpdate(UpdateModeFound found) {
    // Held weakly, like the status query's retry that keeps it.
    getPrinterStatus([weak = weakSelfPointer(), found](const QString& status) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (status == kFirmwareUpdateModeStatus) {
            self->foundInFirmwareUpdateMode(found);
        } else {
            self->getDeviceCustomInfo();
        }
    });
}

void TBUSBPrinterTVK::foundInFirmwareUpdateMode(UpdateModeFound found) {
    // Its status says where it is; only an update may send it anything.
    if (UpdateOwnership::carryOn(keyUSBdevice()) == UpdateOwnership::CarryOn::never) {
        closeInterface(nullptr);
        return;
    }
    const bool afterThisUpdate = found == UpdateModeFound::afterThisUpdate;
    if (!afterThisUpdate) {
        printerUpdate()->offer();
        // Its answer is the offer's, not a run's.
        _updateRun = PrinterUpdate::kNoRun;
    }
    showCustomAlertWithTitle(
        QStringLiteral("Attention:"),
        afterThisUpdate
            ? QStringLiteral("The printer is still in its firmware update mode after this "
                             "update. Would you like to send it the firmware again?")
            : QStringLiteral("A printer was unexpectedly found in firmware update mode. Would you "
                             "like to update the firmware? "),
        QStringList{QStringLiteral("Ignore"), QStringLiteral("Update Firmware")}, std::nullopt,
        platform::AlertStyle::critical, nullptr,
        [self = selfPointer(), afterThisUpdate](const platform::AlertResponse& response) {
            if (response.button == platform::kAlertFirstButtonReturn + 1) {
                if (!self->takeUpdate()) {
                    return;
                }
                platform::NSLog(
                    QStringLiteral("device is in firmware update mode ... uploading firmware"));
                // No rewrite command took note of the firmware before, so the
                // report's "from" is what the boot loader names now.
                self->performInlineOnCommandQueue([self] {
                    if (self->openInterface() == platform::usb::kIOReturnSuccess) {
                        self->deviceInfoDict()->setObjectForKey(
                            self->inlineGetFirmwareString().value_or(QString()),
                            Status::kPreviousFirmwareKey);
                    }
                    self->uploadFirmware();
                });
                return;
            }
            // Nothing more is done here: the interface goes back, so the
            // system's printer driver has the printer again.
            self->closeInterface(nullptr);
            self->showAlertWithTitle(
                QStringLiteral("Please power-cycle this printer"),
                QStringLiteral(
                    "Contact customer support if power-cycling does not resolve the issue."),
                std::nullopt, nullptr);
            // The update that left it there has its result already, which
            // a later answer does not change.
            if (!afterThisUpdate) {
                self->postUpdateEvent(Event::cancelled, QStringLiteral("Ignored"));
            }
        });
}

// Back from the rewrite command: it should wait in its update mode for the image.
void TBUSBPrinterTVK::attachAwaitingUpdateMode(bool announceReturn) {
    platform::NSLog(QStringLiteral("found a device waiting for firmware update"));
    if (announceReturn) {
        postUpdateEvent(Event::returned, QStringLiteral("The printer is back"));
    }
    getPrinterStatus([self = selfPointer()](const QString& status) {
        if (status == kFirmwareUpdateModeStatus) {
            platform::NSLog(
                QStringLiteral("device is in firmware update mode ... uploading firmware"));
            self->uploadFirmware();
            return;
        }
        platform::NSLog(QStringLiteral("Bad Status (%1) while waiting for firmware update")
                            .arg(inertText(status)));
        // Already on the shipped firmware it had before: the image was
        // taken, and only its record was lost; the tables are still owed.
        const QString firmware = self->firmwareVersion().value_or(QString());
        const std::optional<QString> previous =
            self->deviceInfoDict()->stringForKey(Status::kPreviousFirmwareKey);
        if (self->runsShippedFirmware(firmware) && previous != firmware) {
            platform::NSLog(QStringLiteral("the printer already runs the shipped firmware"));
            self->deviceInfoDict()->setObjectForKey(int(Status::firmwareStatusProgramming),
                                                    Status::kKey);
            self->noteUpdateHistoryStatus(Status::firmwareStatusProgramming);
            self->performInlineOnCommandQueue([self, firmware] {
                if (self->openInterface() != platform::usb::kIOReturnSuccess) {
                    self->stopUpdateUntilReachable();
                    return;
                }
                self->attachAfterProgramming(firmware, false);
                self->closeInterface(nullptr);
            });
            return;
        }
        // It restarted without entering its update mode, so nothing was
        // changed: say so and show the printer as it is, instead of leaving
        // it marked as in an update that is not going on.
        self->deviceInfoDict()->removeObjectForKey(Status::kKey);
        self->showAlertWithTitle(
            QStringLiteral("The printer did not enter its firmware update mode"),
            QStringLiteral("Its firmware was not changed. Start the update again."), std::nullopt,
            nullptr);
        self->postUpdateEvent(Event::failed, QStringLiteral("The printer did not enter its "
                                                            "firmware update mode; its firmware "
                                                            "was not changed."));
        self->getDeviceCustomInfo();
    });
}

// An MV-KR5 coming from older firmware first runs an intermediate image
// that restarts once more by itself; the stored status stays for that return.
void TBUSBPrinterTVK::attachWithIntermediateFirmware() {
    platform::NSLog(QStringLiteral("found a device rebooting after firmware update"));
    postUpdateEvent(Event::returned,
                    QStringLiteral("The printer runs its intermediate firmware and restarts once "
                                   "more"));
    expectReturn(Status::firmwareStatusProgramming,
                 QStringLiteral("The printer restarts once more to finish its new firmware"));
    // The interface is given back after a pause, posted rather than slept so
    // the queue goes on.
    printerCommandQueue()->asyncAfter(kIntermediateFirmwarePause, [weak = weakSelfPointer()] {
        if (const auto self = weak.lock()) {
            self->closeInterface(nullptr);
        }
    });
}

// Back from programming: the firmware it reports says whether the image took.
void TBUSBPrinterTVK::attachAfterProgramming(const QString& firmware, bool announceReturn) {
    platform::NSLog(QStringLiteral("found a device rebooting after firmware update"));
    // A boot loader can name the new version while still waiting in its
    // update mode: only a printer that runs the firmware has it.
    const bool shipped = runsShippedFirmware(firmware);
    const bool taken = shipped && inlineGetPrinterStatus() != QString(kFirmwareUpdateModeStatus);
    const QString returned =
        platform::localized(
            taken     ? QStringLiteral("The printer is back with firmware %1")
            : shipped ? QStringLiteral("The printer is back but still in its firmware update "
                                       "mode (it reports %1)")
                      : QStringLiteral("The printer is back with firmware %1, not the new one"))
            .arg(firmware);
    if (announceReturn) {
        postUpdateEvent(Event::returned, returned);
    }
    const std::optional<QString> previous =
        deviceInfoDict()->stringForKey(Status::kPreviousFirmwareKey);
    if (previous && *previous != firmware) {
        platform::NSLog(QStringLiteral("firmware version changed from %1 to %2")
                            .arg(inertText(*previous), inertText(firmware)));
    } else {
        platform::NSLog(
            QStringLiteral("firmware version unchanged at %1").arg(inertText(firmware)));
    }
    storeFirmwareVersionFromQueue(firmware);
    if (!taken) {
        reportImageNotTaken(returned + QLatin1Char('.'));
        return;
    }
    finishFirmwareUpdate();
}

// Back from programming, but its firmware version could not be read (no
// answer within the restart limit, or it left again): whether the image took is not
// known, so nothing is concluded. The stored status stays for the next
// return, which a power cycle brings.
void TBUSBPrinterTVK::attachWithFirmwareUnread(bool inUpdateMode) {
    platform::NSLog(QStringLiteral("no firmware version read after programming"));
    // A boot loader that does not name its version but says it waits in its
    // update mode has not taken the image: the update is offered again,
    // rather than a power cycle that would find the same.
    if (inUpdateMode) {
        reportImageNotTaken(platform::localized(
            QStringLiteral("The printer is back but still in its firmware update mode.")));
        return;
    }
    showAlertWithTitle(
        QStringLiteral("The printer's firmware version could not be read"),
        QStringLiteral("Power-cycle the printer. The update goes on when it returns."),
        std::nullopt, nullptr);
    postUpdateEvent(Event::failed,
                    QStringLiteral("The printer's firmware version could not be read."));
}

// The image did not take (still in update mode, refused, power lost while
// programming): no tables go to a printer without its new firmware. The
// stored status goes, so the attach that finds the printer in its update
// mode offers the update again.
void TBUSBPrinterTVK::reportImageNotTaken(const QString& whatHappened) {
    deviceInfoDict()->removeObjectForKey(Status::kKey);
    reportFirmwareUpdate(false, whatHappened, AddedLine::toldByReturn);
    attachWithNoUpdate(UpdateModeFound::afterThisUpdate);
}

void TBUSBPrinterTVK::attachAfterUpdate() {
    platform::NSLog(QStringLiteral("found a device finished with firmware update"));
    setInFirmwareUpdateOnMainQueue(false);
    deviceInfoDict()->removeObjectForKey(Status::kKey);
    getDeviceCustomInfo();
}

bool TBUSBPrinterTVK::runsShippedFirmware(const QString& firmware) {
    const QString shipped = shippedFirmwareVersionText();
    if (shipped.isEmpty() || firmware.isEmpty()) {
        return false;
    }
    // Compared as versions in hundredths, so "2.06" reads as "02.06".
    const auto hundredths = [](const QString& text) {
        return qRound64(protocol::firmwareVersionNumber(text) * 100);
    };
    return hundredths(firmware) == hundredths(shipped);
}

void TBUSBPrinterTVK::storeFirmwareVersionFromQueue(const QString& firmware) {
    deviceInfoDict()->setObjectForKey(firmware, DeviceInfoKey::firmwareVersion);
    platform::DispatchQueue::main()->async([self = selfPointer()] {
        self->changeValueForKey(QStringLiteral("firmwareVersion"), [] {});
    });
}
