// Who may update a printer: the process that owns its update (PrinterUpdate.h),
// and, for an update whose owner is gone, only once the user agrees to carry
// it on.

#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateOwnership.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"

using FirmwareUpdateProgress::Event;

namespace {

const QString kInterruptedTitle = QStringLiteral("An update of this printer did not finish");
const QString kInterruptedMessage = QStringLiteral(
    "The program that was updating it ended before the update did. Carry the update on now? Do "
    "not unplug the printer or cut its power until it has ended.");
const QString kLeftUnfinished = QStringLiteral(
    "Update interrupted; run \"tbprinters-cli update\" or Update Firmware to finish it");
const QString kOwnedElsewhereStatus =
    QStringLiteral("Being updated by another program (process %@)");
const QString kOwnedElsewhereTitle = QStringLiteral("Another program is updating this printer");
const QString kOwnedElsewhereMessage =
    QStringLiteral("Process %@ is updating it. Wait until its update has ended.");
const QString kNoLockTitle = QStringLiteral("This printer cannot be changed safely now");
const QString kNoLockMessage =
    QStringLiteral("The lock that keeps two programs from changing it at once cannot be used. %@");
const QString kUpdatingHere = QStringLiteral("The printer is being updated.");
const QString kNoUpdateHere = QStringLiteral("No update of this printer runs in this program.");

QString withProcess(const QString& english, qint64 pid) {
    return platform::localized(english).replace(QStringLiteral("%@"), QString::number(pid));
}

// Why the lock's holder keeps this program from changing the printer.
QString refusalBy(const UpdateOwnership::Holder& holder) {
    using Kind = UpdateOwnership::Holder::Kind;
    switch (holder.kind) {
        case Kind::anotherProcess:
            return withProcess(kOwnedElsewhereMessage, holder.process);
        case Kind::unknown:
            return platform::localized(kNoLockMessage)
                .replace(QStringLiteral("%@"), holder.problem);
        case Kind::nobody:
        case Kind::thisProcess:
            break;
    }
    return {};
}

}  // namespace

std::shared_ptr<PrinterUpdate> TBUSBPrinterTVK::printerUpdate() const {
    auto update = PrinterUpdate::of(keyUSBdevice());
    if (const std::optional<QString> serial = printerSerialNumber()) {
        update->knowSerialNumber(*serial);
    }
    return update;
}

// The one check every change of the printer passes: the update's writes only
// while this program owns the update, the user's own changes only while no
// update of the printer runs, here or in another program.
std::optional<QString> TBUSBPrinterTVK::changeRefusal(protocol::CommandEffect effect) const {
    using Kind = UpdateOwnership::Holder::Kind;
    const auto update = printerUpdate();
    switch (effect) {
        case protocol::CommandEffect::reads:
            return std::nullopt;
        case protocol::CommandEffect::updates:
            if (update->runs(_updateRun)) {
                const UpdateOwnership::Holder held = UpdateOwnership::confirm(keyUSBdevice());
                if (held.kind == Kind::thisProcess) {
                    return std::nullopt;
                }
                const QString refusal = refusalBy(held);
                return refusal.isEmpty() ? platform::localized(kNoUpdateHere) : refusal;
            }
            // Another run than this object's: its own object sends its commands.
            if (update->running()) {
                return platform::localized(kUpdatingHere);
            }
            break;
        case protocol::CommandEffect::changesSetting:
            if (update->running()) {
                return platform::localized(kUpdatingHere);
            }
            break;
    }
    const UpdateOwnership::Holder holder = update->holder();
    if (holder.kind == Kind::nobody && effect == protocol::CommandEffect::changesSetting) {
        return std::nullopt;
    }
    const QString refusal = refusalBy(holder);
    return refusal.isEmpty() ? platform::localized(kNoUpdateHere) : refusal;
}

bool TBUSBPrinterTVK::updatedElsewhere() {
    const std::optional<qint64> owner = printerUpdate()->otherOwner();
    if (!owner) {
        return false;
    }
    platform::NSLog(QStringLiteral("printer %1 is being updated by process %2; left alone")
                        .arg(keyUSBdevice())
                        .arg(*owner));
    leaveAlone(withProcess(kOwnedElsewhereStatus, *owner));
    return true;
}

void TBUSBPrinterTVK::leaveAlone(const QString& englishNote) {
    _leftAlone = true;
    const QString note = platform::localized(englishNote);
    setOverridePrinterStatus(note);
    // The list's status column says it too.
    platform::DispatchQueue::main()->async([self = selfPointer(), note] { self->setStatus(note); });
}

bool TBUSBPrinterTVK::takeUpdate() {
    const PrinterUpdate::Start start = printerUpdate()->take();
    const UpdateOwnership::Holder& holder = start.holder;
    if (holder.kind == UpdateOwnership::Holder::Kind::thisProcess &&
        start.run == PrinterUpdate::kNoRun) {
        platform::NSLog(
            QStringLiteral("an update of %1 runs already; not started again").arg(keyUSBdevice()));
        return false;
    }
    _updateRun = start.run;
    if (holder.kind == UpdateOwnership::Holder::Kind::thisProcess) {
        // The user's own update: the printer is spoken to again, and is busy
        // from now until the update's ending.
        _leftAlone = false;
        _updateLeftUnfinished = false;
        setInFirmwareUpdateOnMainQueue(true);
        return true;
    }
    const QString title = holder.kind == UpdateOwnership::Holder::Kind::anotherProcess
                              ? kOwnedElsewhereTitle
                              : kNoLockTitle;
    const QString message = refusalBy(holder);
    showAlertWithTitle(title, message, std::nullopt, nullptr);
    postUpdateEvent(Event::failed, platform::localized(title) + QStringLiteral(". ") + message);
    return false;
}

void TBUSBPrinterTVK::offerToCarryOn(qint64 attemptId) {
    // Nothing is held while the user decides.
    closeInterface(nullptr);
    if (UpdateOwnership::carryOn(keyUSBdevice()) == UpdateOwnership::CarryOn::never) {
        platform::NSLog(QStringLiteral("update attempt %1 of %2 left for the user to carry on")
                            .arg(attemptId)
                            .arg(keyUSBdevice()));
        _updateLeftUnfinished = true;
        leaveAlone(kLeftUnfinished);
        return;
    }
    printerUpdate()->offer();
    // Its answer is the offer's, not a run's.
    _updateRun = PrinterUpdate::kNoRun;
    showCustomAlertWithTitle(
        kInterruptedTitle, kInterruptedMessage,
        QStringList{QStringLiteral("Ignore"), QStringLiteral("Carry On")}, std::nullopt,
        platform::AlertStyle::critical, nullptr,
        [self = selfPointer(), attemptId](const platform::AlertResponse& response) {
            if (response.button != platform::kAlertFirstButtonReturn + 1) {
                self->_updateLeftUnfinished = true;
                self->leaveAlone(kLeftUnfinished);
                return;
            }
            if (!self->takeUpdate()) {
                return;
            }
            self->performInlineOnCommandQueue([self, attemptId] {
                if (self->openInterface() != platform::usb::kIOReturnSuccess) {
                    self->stopUpdateUntilReachable();
                    return;
                }
                if (!self->carryOnUpdateAttempt(attemptId)) {
                    // Ended meanwhile, by this program's check of it or another's.
                    self->closeInterface(nullptr);
                    self->postUpdateEvent(Event::cancelled, QString());
                    return;
                }
                // The printer need not have left since that program ended:
                // its return is not what this run begins with.
                self->postUpdateEvent(Event::returned,
                                      QStringLiteral("Carrying on the update that did not finish"));
                self->attachWithStoredStatus(*self->storedFirmwareUpdateStatus(), false);
            });
        });
}
