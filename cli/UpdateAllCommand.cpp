/*
 * updateEveryPrinter takes each TBUSBPrinterTVK of the session as a FoundPrinter. Those found
 * under way or needing an update share one agreement, which userAgrees asks on the run's presenter
 * while the main queue runs. Once agreed, run.answers answers every later dialog, the agreed
 * printers' held alerts are released, and only the printers needing it are started. After the wait
 * and a settle, summaryRow and resultOf build a row for each found printer from the session's
 * current printers and the follower's endings. Failing rows also go to standard error, and the
 * wait's end or the rows decide the exit status.
 */
#include "cli/UpdateAllCommand.h"

#include <QtGlobal>
#include <chrono>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "cli/FailureAdvice.h"
#include "cli/FirstContact.h"
#include "cli/PrinterChoice.h"
#include "cli/ReportCommand.h"
#include "cli/UpdateCommand.h"
#include "cli/UpdateRun.h"
#include "cli/UpdateSummary.h"
#include "cli/UpdateWait.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"
#include "protocol/InformationValues.h"
#include "protocol/StatusText.h"
#include "support/InertText.h"

using namespace std::chrono_literals;
using FirmwareUpdateProgress::Event;

namespace {

// A printer of the family as the run found it.
struct FoundPrinter {
    std::shared_ptr<TBUSBPrinterTVK> printer;
    // The printer's USB key: it names the printer in the follower, the held alerts and the
    // summary, and still matches after a restart gives it a new device object.
    QString key;
    // Firmware the printer had when found, "-" when it does not say; for an update under way, the
    // firmware that update started from.
    QString from;
    // Found in its update mode or in the middle of an update: it carries on by itself.
    bool underWay = false;
    // Set only for a printer not under way, so no update is started over one that carries on.
    bool needsUpdate = false;
};

FoundPrinter found(const UpdateRun& run, const std::shared_ptr<TBUSBPrinterTVK>& printer) {
    FoundPrinter each{printer, printer->keyUSBdevice(),
                      printer->firmwareVersion().value_or(QStringLiteral("-"))};
    // Under way when the follower already follows an update for the key, an alert is held for it,
    // or its status is the update mode's status text.
    each.underWay =
        run.follower.update(each.key) || run.held.holdsAlertFor(each.key) ||
        printer->printerStatus() == stringForMVStatusString(QString(kFirmwareUpdateModeStatus));
    // An update carried on names the firmware it started from; the printer
    // may already name the new one.
    const auto previous =
        printer->deviceInfoDict()->stringForKey(FirmwareUpdateStatus::kPreviousFirmwareKey);
    // A missing or empty previous version keeps the version read from the printer.
    if (each.underWay && previous && !previous->isEmpty()) {
        each.from = *previous;
    }
    each.needsUpdate = !each.underWay && printer->firmwareUpdateNeeded();
    return each;
}

// The one agreement for every printer to be updated, asked on the terminal.
bool userAgrees(const UpdateRun& run, const std::vector<FoundPrinter>& updated) {
    // In its update mode a printer does not say its serial number; the history may.
    const std::vector<history::Attempt> recorded = history::UpdateHistory::shared()->attempts();
    QStringList lines;
    QStringList warnings;
    for (const FoundPrinter& each : updated) {
        const QString serial = knownSerialNumber(*each.printer, recorded);
        // One line per printer: model, key, serial, the firmware it has, and the last
        // space-separated word of the new firmware version, e.g. "v 2.1" gives "2.1".
        lines << QStringLiteral("  %1  %2  %3  %4 -> %5")
                     .arg(inertText(each.printer->model().value_or(QStringLiteral("?"))), each.key,
                          serial.isEmpty() ? QStringLiteral("-") : inertText(serial), each.from,
                          each.printer->newFirmwareVersion().value_or(QString()).section(' ', -1));
        const QString warning = each.printer->updateWarningText();
        // Printers sharing a warning text show it once.
        if (!warnings.contains(warning)) {
            warnings << warning;
        }
    }
    platform::AlertDescription agreement;
    agreement.title = platform::localized(QStringLiteral("Attention:"));
    agreement.message =
        (QStringList{platform::localized(QStringLiteral("These printers will be updated:")) +
                     QLatin1Char('\n') + lines.join(QLatin1Char('\n'))} +
         warnings)
            .join(QStringLiteral("\n\n"));
    agreement.style = platform::AlertStyle::critical;
    agreement.buttons = {platform::localized(QStringLiteral("Quit")),
                         platform::localized(QStringLiteral("Continue"))};
    agreement.checkBox =
        platform::AlertCheckBox{platform::localized(QStringLiteral("I Agree")), false, nullptr, 1};
    std::optional<bool> agreed;
    run.shown.present(agreement, [&agreed](const platform::AlertResponse& response) {
        // Agreed only with the box ticked and the second button, Continue; Quit, or Continue with
        // the box unticked, is a refusal.
        agreed = response.checkBoxState && response.button == platform::kAlertFirstButtonReturn + 1;
    });
    // The response comes through the main queue; if none comes within 24 hours, agreed stays empty
    // and counts as a refusal.
    platform::runMainQueueUntil([&] { return agreed.has_value(); }, 24h);
    return agreed.value_or(false);
}

QString resultOf(const UpdateRun& run, const FoundPrinter& each, UpdateWaitEnd waited) {
    // A printer left out of the update is not needed, whatever the follower holds for it.
    if (!each.underWay && !each.needsUpdate) {
        return kResultNotNeeded;
    }
    const FollowedUpdate* update = run.follower.update(each.key);
    if (update && update->ending) {
        // The notNeeded event's name is reported as kResultNotNeeded, so it is not printed as a
        // failure; any other ending is kept as its event name.
        return *update->ending == FirmwareUpdateProgress::eventName(Event::notNeeded)
                   ? kResultNotNeeded
                   : *update->ending;
    }
    return waited == UpdateWaitEnd::interrupted ? QStringLiteral("interrupted")
                                                : QStringLiteral("no result");
}

UpdateSummaryRow summaryRow(const UpdateRun& run, const FoundPrinter& each, UpdateWaitEnd waited) {
    UpdateSummaryRow row{each.key,
                         each.printer->printerSerialNumber().value_or(QString()),
                         each.from,
                         QStringLiteral("-"),
                         resultOf(run, each, waited),
                         QString()};
    // The device object of a printer that restarted is a new one.
    for (const auto& printer : run.session.printers()) {
        // Matched by key in the session's current list, so the row reads the restarted printer's
        // firmware; with no match, to stays "-".
        if (printer->keyUSBdevice() == each.key) {
            row.to = printer->firmwareVersion().value_or(QStringLiteral("-"));
            // A printer found in its update mode may not have said its serial; the restarted one
            // may.
            if (row.serial.isEmpty()) {
                row.serial = printer->printerSerialNumber().value_or(QString());
            }
            if (row.from == QLatin1String("-")) {
                row.from = printer->deviceInfoDict()
                               ->stringForKey(FirmwareUpdateStatus::kPreviousFirmwareKey)
                               .value_or(row.from);
            }
        }
    }
    if (const FollowedUpdate* update = run.follower.update(each.key)) {
        row.text = update->endingText;
    }
    // A readiness dialog given up with Cancel overrides the follower's ending text.
    if (const auto reason = run.answers.gaveUpBecause(each.key)) {
        row.text = platform::localized(QStringLiteral("gave up: %1")).arg(*reason);
    }
    // A printer needing nothing gets a text naming its firmware, e.g. "firmware 2.1 installed"
    // when to is 2.1.
    if (row.result == kResultNotNeeded && row.text.isEmpty()) {
        row.text = platform::localized(QStringLiteral("firmware %1 installed")).arg(row.to);
    }
    return row;
}

}  // namespace

int updateEveryPrinter(const UpdateRun& run) {
    std::vector<FoundPrinter> printers;
    for (const auto& listed : run.session.printers()) {
        if (const auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(listed)) {
            printers.push_back(found(run, member));
        }
    }
    if (printers.empty()) {
        // With no printer of the family, nothing is asked or started; the line depends on
        // run.explained.
        return updateFailure(noPrinterLine(run.explained));
    }
    std::vector<FoundPrinter> updated;
    QStringList keys;
    for (const FoundPrinter& each : printers) {
        if (each.underWay || each.needsUpdate) {
            updated.push_back(each);
            keys << each.key;
        }
    }
    // One agreement for all, asked or, with --yes, given: no printer asks again.
    if (!updated.empty()) {
        if (!userAgrees(run, updated)) {
            return updateFailure(
                platform::localized(QStringLiteral("not agreed; no printer was updated")));
        }
        // From here on run.answers answers the updates' dialogs, on the presenter and for held
        // alerts not yet shown, so no printer asks again.
        const auto answer = [&answers = run.answers](const platform::AlertDescription& alert) {
            return answers.answer(alert);
        };
        run.shown.setAnswerer(answer);
        run.held.answerUnseen(answer);
    }
    // The printers agreed for: any other's question (one plugged in since)
    // is no part of this agreement, and stays unanswered.
    run.held.release(keys);
    for (const FoundPrinter& each : updated) {
        if (each.needsUpdate) {
            // Only printers needing an update are started; those under way are only waited for
            // along with the rest of keys.
            each.printer->updateFirmware();
        }
    }
    const UpdateWaitEnd waited =
        keys.isEmpty() ? UpdateWaitEnd::ended
                       : waitForUpdateEndings(run.follower, keys, run.quit, kUpdateLimit);
    // What the printers read back now, the new firmware among it.
    run.session.settle(kUpdateSettleLimit);
    std::vector<UpdateSummaryRow> rows;
    for (const FoundPrinter& each : printers) {
        rows.push_back(summaryRow(run, each, waited));
    }
    if (run.invocation.json) {
        printJsonLine(updateSummaryJson(rows));
    } else {
        printText(stdout, updateSummaryTable(rows));
    }
    for (const UpdateSummaryRow& row : rows) {
        // Each row that neither succeeded nor needed nothing gets a line naming the printer
        // through the follower, its event text and, when there is one, its text.
        if (row.result != kResultSucceeded && row.result != kResultNotNeeded) {
            printText(
                stderr,
                QStringLiteral("tbprinters-cli: %1: %2%3")
                    .arg(inertText(run.follower.printerName(row.printer)), eventText(row.result),
                         row.text.isEmpty() ? QStringLiteral("\n")
                                            : QStringLiteral(": %1\n").arg(inertText(row.text))));
            if (const FollowedUpdate* update = run.follower.update(row.printer);
                update && row.result == FirmwareUpdateProgress::eventName(Event::failed)) {
                if (const QString advice = failureAdviceLine(row.text, update->lastReturn,
                                                             run.follower.printerName(row.printer));
                    !advice.isEmpty()) {
                    printText(stderr, QStringLiteral("tbprinters-cli: %1: %2\n")
                                          .arg(inertText(run.follower.printerName(row.printer)),
                                               inertText(advice)));
                }
            }
            printText(stderr, reportSuggestion(row.printer, run.follower.printerName(row.printer)));
        }
    }
    // A wait that did not end fails the run whatever the rows say, after the summary is printed.
    switch (waited) {
        case UpdateWaitEnd::interrupted:
            return updateFailure(platform::localized(
                QStringLiteral("interrupted; printers that were restarting may stay in their "
                               "firmware update mode: run update again once they are back to "
                               "finish")));
        case UpdateWaitEnd::quit:
            return updateFailure(
                platform::localized(QStringLiteral("quit; not every printer was updated")));
        case UpdateWaitEnd::timedOut:
            return updateFailure(
                platform::localized(QStringLiteral("the updates did not finish in time")));
        case UpdateWaitEnd::ended:
            break;
    }
    return allSucceeded(rows) ? kExitSuccess : kExitFailure;
}
