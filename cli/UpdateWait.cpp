/*
 * Waits on the main queue for updates to end, while counting Ctrl-C presses through a SIGINT
 * handler installed only for the wait. The handler only increments an atomic counter. The
 * predicate polled by runMainQueueUntil ticks the follower, reads that counter, and decides
 * whether to stop or to warn once. Afterwards the previous handler is restored and the outcome is
 * chosen in this order: endings, then interruption, then quit, then the loop's own result.
 */
#include "cli/UpdateWait.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"

namespace {

// This counter is written by the signal handler and read by the main loop, hence atomic; each wait
// resets it to zero.
std::atomic<int> interrupts{0};

void countInterrupt(int /*signal*/) {
    interrupts.fetch_add(1);
}

// With no keys given, every printer the follower has heard from must have ended, and there must be
// at least one, so a wait before any event does not end at once. With keys, a key with no update
// yet counts as not ended.
bool allEnded(const UpdateFollower& follower, const QStringList& printerKeys) {
    const auto ended = [&](const QString& key) {
        const FollowedUpdate* update = follower.update(key);
        return update && update->ending;
    };
    if (printerKeys.isEmpty()) {
        return !follower.printers().empty() &&
               std::all_of(follower.printers().begin(), follower.printers().end(), ended);
    }
    return std::all_of(printerKeys.begin(), printerKeys.end(), ended);
}

}  // namespace

UpdateWaitEnd waitForUpdateEndings(UpdateFollower& follower, const QStringList& printerKeys,
                                   const bool& quit, std::chrono::milliseconds limit) {
    struct sigaction previous {};
    struct sigaction counting {};
    counting.sa_handler = countInterrupt;
    sigemptyset(&counting.sa_mask);
    // previous keeps the handler that was in place, restored after the loop however the loop
    // ended.
    sigaction(SIGINT, &counting, &previous);
    interrupts = 0;
    bool warned = false;
    const bool ended = platform::runMainQueueUntil(
        [&] {
            follower.tick();
            if (allEnded(follower, printerKeys) || quit) {
                return true;
            }
            const int count = interrupts.load();
            // When no printer is restarting, a first Ctrl-C ends the wait at once. While one is
            // restarting it takes two: count 1 falls through to the warning, and count 2 returns
            // here.
            if (count > 0 && (!follower.anyRestarting() || count > 1)) {
                return true;
            }
            // warned keeps the warning to one, however often the predicate is polled afterwards.
            if (count == 1 && !warned) {
                warned = true;
                // The in-place line is ended first so the warning does not land inside it.
                follower.endLine();
                const QString warning = platform::localized(
                    follower.printers().size() > 1
                        ? QStringLiteral("printers are in the middle of their updates; quitting "
                                         "now can leave them in their firmware update mode. Press "
                                         "Ctrl-C again to quit anyway.")
                        : QStringLiteral("the printer is in the middle of its update; quitting "
                                         "now can leave it in its firmware update mode. Press "
                                         "Ctrl-C again to quit anyway."));
                std::fputs(QStringLiteral("tbprinters-cli: %1\n").arg(warning).toUtf8().constData(),
                           stderr);
                std::fflush(stderr);
            }
            return false;
        },
        limit);
    sigaction(SIGINT, &previous, nullptr);
    follower.endLine();
    // Endings win: if every update ended even though Ctrl-C was pressed or quit was set, the wait
    // counts as ended.
    if (allEnded(follower, printerKeys)) {
        return UpdateWaitEnd::ended;
    }
    if (interrupts.load() > 0) {
        return UpdateWaitEnd::interrupted;
    }
    if (quit) {
        return UpdateWaitEnd::quit;
    }
    // A false result with none of the cases above means the limit ran out.
    return ended ? UpdateWaitEnd::ended : UpdateWaitEnd::timedOut;
}
