#include "cli/UpdateCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/TBUSBPrinterTVK.h"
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
#include "support/InertText.h"

using FirmwareUpdateProgress::Event;

namespace {

std::shared_ptr<TBUSBPrinterTVK> chosenPrinter(const TBPrinters::PrinterList& printers,
                                               const std::optional<QString>& name, bool explained,
                                               QString& error) {
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> family;
    for (const auto& printer : chosenPrinters(printers, name)) {
        if (auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer)) {
            family.push_back(member);
        }
    }
    if (family.empty()) {
        error = name ? noSuchPrinterText(*name, printers) : noPrinterLine(explained);
        return nullptr;
    }
    if (family.size() > 1) {
        error = platform::localized(
                    QStringLiteral("%1 printers found; name one with --printer KEY|SERIAL"))
                    .arg(family.size());
        return nullptr;
    }
    return family.front();
}

// The printer found in its update mode, or the one chosen, followed to its end.
int updateOnePrinter(const UpdateRun& run) {
    if (run.follower.printers().empty()) {
        QString error;
        const auto printer =
            chosenPrinter(run.session.printers(), run.options.printer, run.explained, error);
        if (!printer) {
            return updateFailure(error);
        }
        if (const auto again = installedAgainText(*printer)) {
            printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(*again));
        }
        printer->updateFirmware();
    }
    const UpdateWaitEnd waited = waitForUpdateEndings(run.follower, {}, run.quit, kUpdateLimit);
    const QString key = run.follower.printers().empty() ? QString() : run.follower.printers()[0];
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
        return updateFailure(waitingAdvice(inertText(update->endingText)));
    }
    if (*update->ending != FirmwareUpdateProgress::eventName(Event::succeeded)) {
        if (const auto reason = run.answers.gaveUpBecause(key)) {
            return updateFailure(platform::localized(QStringLiteral("gave up: %1")).arg(*reason));
        }
        const int failed =
            updateFailure(platform::localized(QStringLiteral("the update %1: %2"))
                              .arg(eventText(*update->ending), inertText(update->endingText)));
        const QString advice = failureAdviceLine(update->endingText, update->lastReturn);
        if (*update->ending == FirmwareUpdateProgress::eventName(Event::failed) &&
            !advice.isEmpty()) {
            printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertText(advice)));
        }
        printText(stderr, reportSuggestion(key));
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

    // Log lines on the same terminal would break a line drawn in place.
    UpdateFollower follower(
        options.all ? UpdateFollower::Scope::everyPrinter : UpdateFollower::Scope::firstPrinter,
        invocation.json, isatty(STDOUT_FILENO) != 0 && !invocation.verbose);
    auto shown = textAlerts(options.yes ? nullptr : &std::cin);
    UpdateAnswers answers;
    if (options.yes) {
        shown->setAnswerer(
            [&answers](const platform::AlertDescription& alert) { return answers.answer(alert); });
    }
    shown->setNamesPrinter(options.all);
    // The session, and with it the presenter's use, ends before the follower.
    shown->setBeforeEachAlert([&follower] { follower.endLine(); });
    // Several printers' dialogs wait for the one agreement that answers
    // them; a printer found in its update mode asks only once the printer
    // named is known to be there.
    auto held = std::make_shared<HeldAlerts>(shown);
    if (!options.all && !options.printer) {
        held->release();
    }
    const QuitRequest quitRequest;

    // Installed before discovery: a printer found in its update mode asks at once.
    Session session(invocation, held);
    if (!session.settle(kUpdateSettleLimit)) {
        return updateFailure(
            platform::localized(QStringLiteral("the printers did not settle in time")));
    }
    const QStringList firstContact =
        firstContactLines(session.usbFailure(), session.printerProblems());
    for (const QString& line : firstContact) {
        printText(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(line));
    }
    // In its update mode a printer does not say its serial number: one the
    // history knows may be the printer's. Only the printers here can be chosen.
    if (!options.all && options.printer) {
        if (unknownPrinterText(*options.printer, session.printers(),
                               history::UpdateHistory::shared()->attempts())) {
            return updateFailure(noSuchPrinterText(*options.printer, session.printers()));
        }
        held->release();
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
                        !firstContact.isEmpty()};
    return options.all ? updateEveryPrinter(run) : updateOnePrinter(run);
}
