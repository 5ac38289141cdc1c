#include "cli/UpdateCommand.h"

#include <unistd.h>

#include <QScopeGuard>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateOwnership.h"
#include "cli/AllowOlderFirmware.h"
#include "cli/FailureAdvice.h"
#include "cli/FirstContact.h"
#include "cli/InfoCommand.h"
#include "cli/PrinterChoice.h"
#include "cli/ReportCommand.h"
#include "cli/UpdateAllCommand.h"
#include "cli/UpdateRun.h"
#include "cli/UpdateWait.h"
#include "frontend/InstalledAgain.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/ApplicationTermination.h"
#include "protocol/StatusText.h"
#include "support/InertText.h"

using FirmwareUpdateProgress::Event;

namespace {

std::shared_ptr<TBUSBPrinterTVK> chosenPrinter(const TBPrinters::PrinterList& printers,
                                               const std::optional<QString>& name,
                                               const std::vector<history::Attempt>& recorded,
                                               bool explained, QString& error, bool& ambiguous) {
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> family;
    for (const auto& printer : chosenPrinters(printers, name, recorded)) {
        if (auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer)) {
            family.push_back(member);
        }
    }
    if (family.empty()) {
        error = name ? noSuchPrinterText(*name, printers) : noPrinterLine(explained);
        return nullptr;
    }
    if (family.size() > 1) {
        ambiguous = true;
        error = platform::localized(
                    QStringLiteral("%1 printers found; name one with --printer KEY|SERIAL"))
                    .arg(family.size());
        return nullptr;
    }
    return family.front();
}

// The ending's text of several lines as the one line of a failure: its
// lines in order, each made inert.
QString asOneLine(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        lines.append(inertText(line.trimmed()));
    }
    return lines.join(QLatin1Char(' '));
}

// The other printers that wait for an update to be finished, one line each
// with how to finish it: the update of one printer never touches another.
QStringList leftAloneLines(const TBPrinters::PrinterList& printers, const QString& updated,
                           const HeldAlerts& held, const std::vector<history::Attempt>& recorded) {
    const QString updateMode = stringForMVStatusString(QString(kFirmwareUpdateModeStatus));
    QStringList lines;
    for (const auto& printer : printers) {
        const auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer);
        if (!member || member->keyUSBdevice() == updated) {
            continue;
        }
        const bool inUpdateMode = member->printerStatus() == updateMode;
        // An offer it made stays held; it made one only for an update to finish.
        const bool unfinished = member->updateLeftUnfinished() ||
                                (!inUpdateMode && held.holdsAlertFor(member->keyUSBdevice()));
        if (!inUpdateMode && !unfinished) {
            continue;
        }
        const QString command = QStringLiteral("tbprinters-cli update --printer %1")
                                    .arg(printerName(*member, recorded));
        lines << platform::localized(
                     unfinished
                         ? QStringLiteral("%1 has an update that did not finish and was left "
                                          "alone; to finish it, run `%2`")
                         : QStringLiteral("%1 was found in its firmware update mode and left "
                                          "alone; to finish its update, run `%2`"))
                     .arg(printerEntry(*member, recorded), command);
    }
    return lines;
}

// The printer named, or the only one, followed to its end: found in its
// update mode or with an update left unfinished, it was offered the update
// and what it was answered is under way; else its update starts here.
int updateOnePrinter(const UpdateRun& run) {
    const QString& key = run.printerKey;
    if (!run.follower.update(key)) {
        std::shared_ptr<TBUSBPrinterTVK> printer;
        for (const auto& listed : run.session.printers()) {
            if (listed->keyUSBdevice() == key) {
                printer = std::dynamic_pointer_cast<TBUSBPrinterTVK>(listed);
            }
        }
        if (!printer) {
            return updateFailure(noSuchPrinterText(key, run.session.printers()));
        }
        if (const auto again = installedAgainText(*printer)) {
            printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(*again));
        }
        printer->updateFirmware();
    }
    const UpdateWaitEnd waited = waitForUpdateEndings(run.follower, {key}, run.quit, kUpdateLimit);
    const FollowedUpdate* update = run.follower.update(key);
    switch (waited) {
        case UpdateWaitEnd::interrupted:
            return updateFailure(platform::localized(
                update && update->restarting
                    ? QStringLiteral("interrupted while the printer restarts; it may stay in its "
                                     "firmware update mode: run update again once it is back to "
                                     "finish the update")
                    : QStringLiteral("interrupted; the update did not finish")));
        case UpdateWaitEnd::quit:
            return updateFailure(
                platform::localized(QStringLiteral("quit; the printer was not updated")));
        case UpdateWaitEnd::timedOut:
            return updateFailure(
                platform::localized(QStringLiteral("the update did not finish in time")));
        case UpdateWaitEnd::ended:
            break;
    }
    if (!update || !update->ending) {
        return updateFailure(
            platform::localized(QStringLiteral("the update ended without a result")));
    }
    if (*update->ending == FirmwareUpdateProgress::eventName(Event::notNeeded)) {
        printText(stdout,
                  platform::localized(
                      QStringLiteral(
                          "Firmware update not needed: the printer has firmware %1 installed."))
                          .arg(inertText(update->endingText)) +
                      QLatin1Char('\n'));
        return kExitSuccess;
    }
    if (*update->ending == FirmwareUpdateProgress::eventName(Event::waiting)) {
        return updateFailure(
            waitingAdvice(inertText(update->endingText), run.follower.printerName(key)));
    }
    if (*update->ending != FirmwareUpdateProgress::eventName(Event::succeeded)) {
        if (const auto reason = run.answers.gaveUpBecause(key)) {
            return updateFailure(platform::localized(QStringLiteral("gave up: %1")).arg(*reason));
        }
        const int failed =
            updateFailure(platform::localized(QStringLiteral("the update %1: %2"))
                              .arg(eventText(*update->ending), asOneLine(update->endingText)));
        const QString advice = failureAdviceLine(update->endingText, update->lastReturn,
                                                 run.follower.printerName(key));
        if (*update->ending == FirmwareUpdateProgress::eventName(Event::failed) &&
            !advice.isEmpty()) {
            printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertText(advice)));
        }
        printText(stderr, reportSuggestion(key, run.follower.printerName(key)));
        return failed;
    }
    // What the printer reads back now, the new firmware and tables among it.
    run.session.settle(kUpdateSettleLimit);
    if (!run.invocation.json) {
        printText(stdout, describePrinters(chosenPrinters(run.session.printers(), key), false));
    }
    return kExitSuccess;
}

// The flag the application's termination sets, for as long as the run lasts.
class QuitRequest {
  public:
    QuitRequest() {
        platform::setTerminationHandler([this] { _quit = true; });
    }
    ~QuitRequest() { platform::setTerminationHandler(nullptr); }
    QuitRequest(const QuitRequest&) = delete;
    QuitRequest& operator=(const QuitRequest&) = delete;
    const bool& quit() const { return _quit; }

  private:
    bool _quit = false;
};

}  // namespace

void printText(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

int updateFailure(const QString& message) {
    printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertLines(message)));
    return kExitFailure;
}

UpdateOptions::UpdateOptions(const CommandArguments& given)
    : printer(given.value(QStringLiteral("--printer"))),
      all(given.has(QStringLiteral("--all"))),
      yes(given.has(QStringLiteral("--yes"))),
      allowOlder(given.has(QStringLiteral("--allow-older"))) {}

int runUpdate(const Invocation& invocation) {
    return runUpdate(invocation, {});
}

int runUpdate(const Invocation& invocation, const std::function<void(const Session&)>& found) {
    const UpdateOptions options(invocation.given);
    const bool interactive = isatty(STDIN_FILENO) != 0;
    if (!options.yes && !interactive) {
        printText(stderr, QStringLiteral("tbprinters-cli: %1\n")
                              .arg(platform::localized(
                                  QStringLiteral("update asks for the user's agreement; without a "
                                                 "terminal, give --yes"))));
        return kExitUsage;
    }
    // Said before any question: an update that runs without its record
    // cannot be carried on after an interruption. --yes goes on.
    if (const auto unrecorded = history::UpdateHistory::shared()->unrecordedUpdateWarning()) {
        printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertText(*unrecorded)));
    }
    const AllowOlderFirmware allowOlder(options.allowOlder);

    // Consent is for one printer: only the printer named is offered an
    // update found in its update mode or left unfinished, every other one
    // is found as list finds it. Without a name the only printer there asks.
    if (options.printer && !options.all) {
        UpdateOwnership::setCarryOnOnlyFor(
            keysNamed(*options.printer, history::UpdateHistory::shared()->attempts()));
    } else {
        UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::ask);
    }

    // Log lines on the same terminal would break a line drawn in place.
    UpdateFollower follower(
        options.all ? UpdateFollower::Scope::everyPrinter : UpdateFollower::Scope::onePrinter,
        invocation.json, isatty(STDOUT_FILENO) != 0 && !invocation.verbose);
    auto shown = textAlerts(options.yes ? nullptr : &std::cin);
    UpdateAnswers answers;
    if (options.yes) {
        shown->setAnswerer(
            [&answers](const platform::AlertDescription& alert) { return answers.answer(alert); });
    }
    // With several printers, each heading says which, as its progress lines do.
    if (options.all) {
        shown->setPrinterHeading(
            [&follower](const QString& key) { return follower.printerName(key); });
    }
    // The session, and with it the presenter's use, ends before the follower.
    shown->setBeforeEachAlert([&follower] { follower.dialogOpened(); });
    shown->setAfterEachAlert([&follower] { follower.dialogAnswered(); });
    // A printer found in its update mode asks at once; it is answered only
    // once the run knows it is the printer the user's consent is for.
    auto held = std::make_shared<HeldAlerts>(shown);
    const QuitRequest quitRequest;

    // Installed before discovery: a printer found in its update mode asks at once.
    Session session(invocation, held);
    if (!session.settle(kUpdateSettleLimit)) {
        return updateFailure(
            platform::localized(QStringLiteral("the printers did not settle in time")));
    }
    if (found) {
        found(session);
    }
    const QStringList firstContact =
        firstContactLines(session.usbFailure(), session.printerProblems());
    for (const QString& line : firstContact) {
        printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(line));
    }
    // In its update mode a printer does not say its serial number: one the
    // history knows may be the printer's. Only the printers here can be chosen.
    const std::vector<history::Attempt> recorded = history::UpdateHistory::shared()->attempts();
    // Advice names the printer as --printer takes it.
    const auto nameOf = [&session](const QString& key) {
        return printerName(key, session.printers(), history::UpdateHistory::shared()->attempts());
    };
    follower.setPrinterName(nameOf);
    held->setPrinterName(nameOf);
    // Forgotten before the session goes: late events still reach the follower.
    const auto forgetNames = qScopeGuard([&follower, &held] {
        follower.setPrinterName({});
        held->setPrinterName({});
    });
    // Which printer each alert is about; alerts come only while the session lasts.
    shown->setPrinterLine([&session](const QString& key) {
        return alertPrinterLine(key, session.printers(),
                                history::UpdateHistory::shared()->attempts());
    });
    QString printerKey;
    if (!options.all) {
        if (options.printer && unknownPrinterText(*options.printer, session.printers(), recorded)) {
            return updateFailure(noSuchPrinterText(*options.printer, session.printers()));
        }
        QString error;
        bool ambiguous = false;
        const auto printer = chosenPrinter(session.printers(), options.printer, recorded,
                                           !firstContact.isEmpty(), error, ambiguous);
        if (!printer) {
            // Several printers and none named: the command line is to be
            // completed, as for any option it lacks.
            const int status = updateFailure(error);
            return ambiguous ? kExitUsage : status;
        }
        printerKey = printer->keyUSBdevice();
        follower.follow(printerKey);
        for (const QString& line :
             leftAloneLines(session.printers(), printerKey, *held, recorded)) {
            printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(line));
        }
        held->release({printerKey});
        // What the printer in its update mode was answered is under way.
        if (!session.settle(kUpdateSettleLimit)) {
            return updateFailure(
                platform::localized(QStringLiteral("the printers did not settle in time")));
        }
    }
    const UpdateRun run{invocation,
                        options,
                        session,
                        follower,
                        answers,
                        *shown,
                        *held,
                        quitRequest.quit(),
                        !firstContact.isEmpty(),
                        printerKey};
    return options.all ? updateEveryPrinter(run) : updateOnePrinter(run);
}
