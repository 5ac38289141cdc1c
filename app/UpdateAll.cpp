/*
 * Runs one firmware update across several TBUSBPrinterTVK printers. start picks the printers that
 * need an update and asks once for agreement; answered checks them again, and begin then launches
 * every update at once. While the updates run, an UpdateAllAnswers sits in front of the window's
 * alert presenter and answers the per-printer alerts for the user. A progress observer meanwhile
 * records each printer's ending in _entries. Once every entry has an ending, report reads the
 * listed printers again, compares what they show with the shipped version, shows one summary alert
 * and emits finished.
 */
#include "app/UpdateAll.h"

#include <QStringList>
#include <algorithm>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "app/MainThread.h"
#include "app/UpdateAllAnswers.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/StatusText.h"

using FirmwareUpdateProgress::Event;
using FirmwareUpdateProgress::eventName;

namespace {

// An absent or empty text shows as a dash; report also uses the dash as the read-back of a printer
// it cannot read.
QString orDash(const std::optional<QString>& text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("—");
}

// "MV-KR5 02.06" names the shipped firmware; its last word is the version.
QString shippedVersion(TBUSBPrinterTVK& printer) {
    // With "MV-KR5 02.06" the words are "MV-KR5" and "02.06", giving "02.06"; begin stores this as
    // each entry's to, and report compares it with the read-back.
    const QStringList words = printer.newFirmwareVersion().value_or(QString()).split(u' ');
    return words.last();
}

// Any ending other than succeeded, cancelled or notNeeded, including no ending at all, reads as
// Failed.
QString resultText(const std::optional<QString>& ending) {
    if (ending == eventName(Event::succeeded)) {
        return platform::localized(QStringLiteral("Updated"));
    }
    if (ending == eventName(Event::cancelled)) {
        return platform::localized(QStringLiteral("Cancelled"));
    }
    if (ending == eventName(Event::notNeeded)) {
        return platform::localized(QStringLiteral("Not needed"));
    }
    return platform::localized(QStringLiteral("Failed"));
}

}  // namespace

UpdateAll::UpdateAll(std::function<Printers()> listed,
                     std::function<std::vector<PrinterProblem>()> unlisted, QObject* parent)
    : QObject(parent), _listed(std::move(listed)), _unlisted(std::move(unlisted)) {}

// Only problems of kind notAdmitted are named; a missing unlisted callback counts as no problems,
// so the text is empty and callers append nothing.
QString UpdateAll::leftOutText() const {
    QStringList lines;
    for (const PrinterProblem& problem : _unlisted ? _unlisted() : std::vector<PrinterProblem>()) {
        if (problem.kind == PrinterProblem::Kind::notAdmitted) {
            lines.append(platform::localized(QStringLiteral("• %1 at USB %2"))
                             .arg(problem.model, problem.usbPlace()));
        }
    }
    if (lines.isEmpty()) {
        return {};
    }
    lines.prepend(platform::localized(
        QStringLiteral("Left out, as their model is not admitted (Printer > Admit This Model):")));
    return lines.join(u'\n');
}

// Hands the alert presenter back if this object goes while updates are still being answered for.
UpdateAll::~UpdateAll() {
    stopAnswering();
}

bool UpdateAll::needsUpdate(TBUSBPrinterTVK& printer) {
    // A printer still being read is left to a later Update All.
    return printer.firmwareVersion() && !printer.inFirmwareUpdate() &&
           printer.firmwareUpdateNeeded();
}

// With more than one printer selected only the selection counts, otherwise all listed printers;
// printers that fail the cast to TBUSBPrinterTVK are skipped, as are those needsUpdate rejects.
UpdateAll::FamilyPrinters UpdateAll::chosen(const Printers& listed, const Printers& selected) {
    FamilyPrinters chosen;
    for (const auto& printer : selected.size() > 1 ? selected : listed) {
        auto family = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer);
        if (family && needsUpdate(*family)) {
            chosen.push_back(std::move(family));
        }
    }
    return chosen;
}

void UpdateAll::start(const Printers& listed, const Printers& selected) {
    // A second Update All while one is asking or running is ignored, not queued.
    if (running()) {
        return;
    }
    const FamilyPrinters printers = chosen(listed, selected);
    const bool fromSelection = selected.size() > 1;
    // With nothing to update no agreement is asked and _asking stays false, so running() stays
    // false.
    if (printers.empty()) {
        platform::AlertDescription alert;
        alert.title = platform::localized(QStringLiteral("No printer needs an update"));
        alert.message = platform::localized(
            fromSelection ? QStringLiteral("The selected printers already run the firmware this "
                                           "program ships, or newer.")
                          : QStringLiteral("Every listed printer already runs the firmware this "
                                           "program ships, or newer."));
        // Left-out models are named only when choosing from the listed printers, not from a
        // selection.
        if (const QString leftOut = fromSelection ? QString() : leftOutText(); !leftOut.isEmpty()) {
            alert.message += QStringLiteral("\n\n") + leftOut;
        }
        alert.style = platform::AlertStyle::informational;
        platform::presentAlert(alert);
        return;
    }
    _asking = true;
    // The guard drops the answer if this object is destroyed before the alert is answered; the
    // weak pointers keep no printer alive, and answered locks them again.
    const QPointer<QObject> guard(this);
    std::vector<std::weak_ptr<TBUSBPrinterTVK>> weak(printers.begin(), printers.end());
    platform::presentAlert(agreement(printers, fromSelection),
                           [this, guard, weak](const platform::AlertResponse& response) {
                               if (guard) {
                                   answered(response, weak);
                               }
                           });
}

void UpdateAll::answered(const platform::AlertResponse& response,
                         const std::vector<std::weak_ptr<TBUSBPrinterTVK>>& printers) {
    _asking = false;
    // Only the second button, Continue, with the I Agree box ticked counts as agreement; Cancel,
    // or Continue with the box unticked, ends here with finished and no update.
    if (response.button != platform::kAlertFirstButtonReturn + 1 || !response.checkBoxState) {
        platform::NSLog(QStringLiteral("Update All: not agreed"));
        emit finished();
        return;
    }
    // Printers that left or started an update meanwhile are left out.
    FamilyPrinters still;
    for (const auto& printer : printers) {
        if (auto kept = printer.lock(); kept && needsUpdate(*kept)) {
            still.push_back(std::move(kept));
        }
    }
    // begin emits finished at once when no printer is left.
    begin(still);
}

platform::AlertDescription UpdateAll::agreement(const FamilyPrinters& printers,
                                                bool fromSelection) const {
    QStringList lines{platform::localized(
        fromSelection ? QStringLiteral("These selected printers need an update and will be "
                                       "updated together:")
                      : QStringLiteral("These listed printers need an update and will be "
                                       "updated together:"))};
    QStringList warnings;
    for (const auto& printer : printers) {
        lines.append(platform::localized(QStringLiteral("• %1 %2, firmware %3 to %4"))
                         .arg(orDash(printer->model()), orDash(printer->printerSerialNumber()),
                              orDash(printer->firmwareVersion()), shippedVersion(*printer)));
        // A warning text shared by several printers is added once, so three printers with one
        // warning show it a single time.
        if (const QString warning = printer->updateWarningText(); !warnings.contains(warning)) {
            warnings.append(warning);
        }
    }
    // This agreement answers each printer's final warning, which says it otherwise.
    if (const auto unrecorded = history::UpdateHistory::shared()->unrecordedUpdateWarning()) {
        warnings.append(*unrecorded);
    }
    if (const QString leftOut = fromSelection ? QString() : leftOutText(); !leftOut.isEmpty()) {
        lines.append(QString());
        lines.append(leftOut);
    }
    platform::AlertDescription alert;
    alert.title = platform::localized(QStringLiteral("Attention:"));
    alert.message =
        lines.join(u'\n') + QStringLiteral("\n\n") + warnings.join(QStringLiteral("\n\n"));
    // The box starts unticked, and its last field ties it to the second button, Continue, the
    // button answered requires.
    alert.checkBox =
        platform::AlertCheckBox{platform::localized(QStringLiteral("I Agree")), false, nullptr, 1};
    alert.buttons = {platform::localized(QStringLiteral("Cancel")),
                     platform::localized(QStringLiteral("Continue"))};
    alert.style = platform::AlertStyle::critical;
    alert.modality = platform::AlertModality::application;
    // printers is never empty here, since start returns before asking when nothing was chosen.
    alert.icon = printers.front()->image();
    return alert;
}

void UpdateAll::begin(const FamilyPrinters& printers) {
    if (printers.empty()) {
        emit finished();
        return;
    }
    // The answers wrap the presenter installed now and replace it, so every alert raised by the
    // updates passes through them first.
    _answers = std::make_shared<UpdateAllAnswers>(platform::alertPresenter());
    platform::setAlertPresenter(_answers);
    _entries.clear();
    // Each entry keeps the figures shown in the agreement; ending stays empty until that printer's
    // update ends.
    for (const auto& printer : printers) {
        _answers->answerFor(printer->keyUSBdevice());
        _entries.push_back({printer->keyUSBdevice(), orDash(printer->model()),
                            orDash(printer->printerSerialNumber()),
                            orDash(printer->firmwareVersion()), shippedVersion(*printer),
                            std::nullopt, QString()});
    }
    const QPointer<QObject> guard(this);
    _progressObservation = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this, guard](const platform::Notification& notification) {
            const QVariantMap& info = notification.userInfo;
            const QString event = info.value(FirmwareUpdateProgress::kEvent).toString();
            // Only ending events matter; their key, event and text are copied and handled on the
            // main thread, and the guard skips them once this object is gone.
            if (!FirmwareUpdateProgress::isEnding(event)) {
                return;
            }
            const QString key = info.value(FirmwareUpdateProgress::kPrinterKey).toString();
            const QString text = info.value(FirmwareUpdateProgress::kText).toString();
            performOnMainThread(guard, [this, key, event, text] { updateEnded(key, event, text); });
        });
    platform::NSLog(QStringLiteral("Update All: %1 printers").arg(printers.size()));
    // The answers and the observer are in place before the first update starts, so no early alert
    // or ending is missed.
    for (const auto& printer : printers) {
        printer->updateFirmware();
    }
}

void UpdateAll::updateEnded(const QString& key, const QString& event, const QString& text) {
    // Takes the first open entry with this key, so a second ending for a printer already ended, or
    // an ending from a printer outside this run, changes nothing.
    const auto entry = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& candidate) {
        return candidate.key == key && !candidate.ending;
    });
    if (entry == _entries.end()) {
        return;
    }
    entry->ending = event;
    entry->endingText = text;
    // From now on, that printer's alerts go to the user again.
    if (_answers) {
        _answers->stopAnsweringFor(key);
    }
    if (std::all_of(_entries.begin(), _entries.end(),
                    [](const Entry& candidate) { return candidate.ending.has_value(); })) {
        report();
    }
}

void UpdateAll::report() {
    // Both go first, so nothing is answered or recorded once the report begins.
    _progressObservation.reset();
    stopAnswering();
    // What each printer reads back now: a printer still in its update mode,
    // or on other firmware than the shipped, was not updated, whatever its
    // update said.
    const Printers listed = _listed ? _listed() : Printers();
    const QString updateMode = stringForMVStatusString(QString(kFirmwareUpdateModeStatus));
    qsizetype updated = 0;
    QStringList lines;
    for (const Entry& entry : _entries) {
        // Printers are matched by USB key; one no longer listed reads back as a dash and does not
        // count as updated.
        const auto printer = std::find_if(listed.begin(), listed.end(), [&](const auto& candidate) {
            return candidate->keyUSBdevice() == entry.key;
        });
        const bool inUpdateMode =
            printer != listed.end() && (*printer)->printerStatus() == updateMode;
        const QString readBack = printer != listed.end() && !inUpdateMode
                                     ? orDash((*printer)->firmwareVersion())
                                     : orDash(std::nullopt);
        // A succeeded ending with read-back 02.06 against a to of 02.06 counts; a read-back of
        // 02.05 shows Failed instead of Updated.
        const bool took = entry.ending == eventName(Event::succeeded) && readBack == entry.to;
        updated += took ? 1 : 0;
        QString result = resultText(entry.ending);
        if (inUpdateMode) {
            result = platform::localized(QStringLiteral("still in its firmware update mode"));
        } else if (entry.ending == eventName(Event::succeeded) && !took) {
            result = resultText(eventName(Event::failed));
        }
        lines.append(platform::localized(QStringLiteral("%1 %2: %3 to %4, %5"))
                         .arg(entry.model, entry.serial, entry.from, readBack, result));
        if (entry.ending != eventName(Event::succeeded) && !entry.endingText.isEmpty()) {
            lines.append(QStringLiteral("    ") + platform::localized(entry.endingText));
        }
    }
    platform::AlertDescription alert;
    // With 3 entries and 2 updated, the title reads "2 of 3 printers were updated" and the style
    // is warning.
    alert.title = updated == static_cast<qsizetype>(_entries.size())
                      ? platform::localized(QStringLiteral("All printers were updated"))
                      : platform::localized(QStringLiteral("%1 of %2 printers were updated"))
                            .arg(updated)
                            .arg(_entries.size());
    alert.message = lines.join(u'\n');
    alert.style = updated == static_cast<qsizetype>(_entries.size())
                      ? platform::AlertStyle::informational
                      : platform::AlertStyle::warning;
    platform::NSLog(QStringLiteral("Update All: %1\n%2").arg(alert.title, alert.message));
    platform::presentAlert(alert);
    emit finished();
}

void UpdateAll::stopAnswering() {
    if (!_answers) {
        return;
    }
    // The presenter is restored only if the answers are still the one installed; if another
    // presenter was set on top meanwhile, it stays and the answers are just released.
    if (platform::alertPresenter() == _answers) {
        platform::setAlertPresenter(_answers->next());
    }
    _answers.reset();
}
