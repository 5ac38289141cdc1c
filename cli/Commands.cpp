/*
 * Runs the commands that show printers or change their settings. runCommand applies the shared
 * options, listens for the history's moved-aside notice and calls the table row's run function.
 * showPrinters settles a Session, prints first-contact problems on stderr, picks the printers,
 * applies an optional change, refreshes the chosen printers, settles again and prints them. A
 * change waits for a printer's asynchronous answer by running the main queue until the answer
 * comes or the limit passes.
 */
#include "cli/Commands.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateOwnership.h"
#include "cli/FirstContact.h"
#include "cli/InfoCommand.h"
#include "cli/ListCommand.h"
#include "cli/PrinterChoice.h"
#include "cli/Session.h"
#include "cli/UsbSerialCommand.h"
#include "history/UpdateHistory.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/InertText.h"

using namespace std::chrono_literals;

namespace {

// Bounds each of the two settles in showPrinters.
constexpr auto kSettleLimit = 60s;
// One printer's option change: the write and read-back take a second, the
// print-queue removal's programs at most half a minute each.
constexpr auto kChangeLimit = 120s;

// Writes the text as UTF-8 and adds no newline.
void print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

// Every failure is one prefixed message on stderr, with its lines made inert, and exit status 1.
int failure(const QString& message) {
    print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertLines(message)));
    return kExitFailure;
}

// Printers of other classes are dropped without a word, so a counter reset chosen only on such
// printers changes nothing and still succeeds.
std::vector<std::shared_ptr<TBUSBPrinterTVK>> familyPrinters(
    const TBPrinters::PrinterList& printers) {
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> family;
    for (const auto& printer : printers) {
        if (auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer)) {
            family.push_back(member);
        }
    }
    return family;
}

// A change made to each chosen printer before it is shown; why it failed, or none.
using Change = std::function<std::optional<QString>(const TBPrinters::PrinterList& chosen)>;

// The printers settled, the chosen ones changed, then shown.
int showPrinters(const Invocation& invocation, const Change& change) {
    // Only reads and settings: an update another program left is shown, never carried on.
    UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::never);
    Session session(invocation);
    // The first settle lets the session find the printers before any are listed or chosen.
    if (!session.settle(kSettleLimit)) {
        return failure(platform::localized(QStringLiteral("the printers did not settle in time")));
    }
    const auto problems = session.printerProblems();
    // Each first-contact line goes to stderr before any output, whichever command runs.
    const QStringList firstContact = firstContactLines(session.usbFailure(), problems);
    for (const QString& line : firstContact) {
        print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertText(line)));
    }
    const TBPrinters::PrinterList printers = session.printers();
    // The layout follows whether stdout is a terminal; list succeeds even with no printers, and
    // says so only when no first-contact line already explained why.
    if (invocation.command == QLatin1String("list")) {
        print(stdout,
              listPrinters(printers, invocation.json, problems,
                           isatty(STDOUT_FILENO) != 0 ? ListLayout::terminal : ListLayout::tabs));
        if (printers.empty() && firstContact.isEmpty()) {
            print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(noPrinterLine(false)));
        }
        return kExitSuccess;
    }
    if (printers.empty()) {
        // A script still gets its array, with the printers that cannot be used.
        if (invocation.command == QLatin1String("info") && invocation.json) {
            print(stdout, describePrinters(printers, true, problems));
        }
        return failure(noPrinterLine(!firstContact.isEmpty()));
    }
    const auto name = invocation.given.value(QStringLiteral("--printer"));
    const TBPrinters::PrinterList chosen = chosenPrinters(printers, name);
    if (chosen.empty()) {
        return failure(noSuchPrinterText(*name, printers));
    }
    // The change stops at the first printer that fails; after a success each chosen printer
    // re-reads its information, and the second settle waits for those answers.
    if (change) {
        if (const auto failed = change(chosen)) {
            return failure(*failed);
        }
        for (const auto& printer : chosen) {
            printer->updateInfo();
        }
    }
    if (!session.settle(kSettleLimit)) {
        return failure(platform::localized(QStringLiteral("the printers did not answer in time")));
    }
    print(stdout, describePrinters(chosen, invocation.json, problems));
    return kExitSuccess;
}

}  // namespace

int runCommand(const Invocation& invocation) {
    // Listening starts before the command runs, so the notice is heard whichever command first
    // opens the history, and it lasts while movedAside is alive.
    applySharedOptions(invocation);
    // Whichever command first opens the history finds a damaged file; the
    // user is told where it went, once.
    const platform::Subscription movedAside =
        platform::NotificationCenter::defaultCenter().addObserver(
            history::kMovedAsideNotification, {}, [](const platform::Notification& notification) {
                const QString text = notification.userInfo.value(history::kText).toString();
                std::fputs(QStringLiteral("tbprinters-cli: %1\n")
                               .arg(inertText(text))
                               .toUtf8()
                               .constData(),
                           stderr);
            });
    // The invocation must come from parseCommandLine, which has already found this command in the
    // table.
    return findCommand(invocation.command)->run(invocation);
}

int runShow(const Invocation& invocation) {
    return showPrinters(invocation, {});
}

int runResetCounter(const Invocation& invocation) {
    // readCommandArguments let through exactly one of "A", "B" or "M", so the first word exists
    // and its first character is the letter.
    const QChar letter = invocation.given.words.first().front();
    return showPrinters(invocation, [letter](const TBPrinters::PrinterList& chosen) {
        for (const auto& printer : familyPrinters(chosen)) {
            // Shared: a reset that ends after the limit still has somewhere to say so.
            auto ended = std::make_shared<std::optional<std::optional<QString>>>();
            printer->resetCounter(letter,
                                  [ended](std::optional<QString> failure) { *ended = failure; });
            // Printers are reset one after another, each with up to kChangeLimit, so three
            // printers can take up to 3 × 120 s = 360 s.
            if (!platform::runMainQueueUntil([&ended] { return ended->has_value(); },
                                             kChangeLimit)) {
                return std::optional<QString>(
                    platform::localized(QStringLiteral("the printer %1 did not answer in time"))
                        .arg(printer->keyUSBdevice()));
            }
            if (const std::optional<QString>& failure = **ended) {
                return std::optional<QString>(
                    platform::localized(QStringLiteral("the counter of the printer %1 was not "
                                                       "reset: %2"))
                        .arg(printer->keyUSBdevice(), *failure));
            }
        }
        return std::optional<QString>();
    });
}

int runUsbSerial(const Invocation& invocation) {
    // Only "on" or "off" can reach this line, so anything but "on" turns the option off.
    const bool enable = invocation.given.words.first() == QLatin1String("on");
    return showPrinters(invocation, [enable](const TBPrinters::PrinterList& chosen) {
        return switchUsbSerial(chosen, enable, kChangeLimit);
    });
}
