#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <chrono>

#include "Classes/PrinterUpdate.h"
#include "Classes/UpdateOwnership.h"
#include "OtherLockHolder.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"

// A printer's update as one object: who owns it, the wait for its return,
// and its one ending, whichever way it goes.
namespace {

using namespace std::chrono_literals;

// Each test its own printer: the objects live as long as the process.
QString keyFor(const char* test) {
    return QStringLiteral("F7A0%1").arg(qHash(QLatin1String(test)), 12, 16, QLatin1Char('0'));
}

// The run taken; kNoRun when the start was refused.
PrinterUpdate::Run takes(PrinterUpdate& update) {
    return update.take().run;
}

TEST(PrinterUpdate, EndsOnceForEachStartAndGivesTheLockBackAtItsEnding) {
    const QString key = keyFor("EndsOnce");
    const auto update = PrinterUpdate::of(key);
    EXPECT_EQ(PrinterUpdate::of(key), update);

    int recorded = 0;
    const auto record = [&] { ++recorded; };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        const PrinterUpdate::Run run = takes(*update);
        ASSERT_NE(run, PrinterUpdate::kNoRun);
        EXPECT_TRUE(update->running());
        EXPECT_TRUE(UpdateOwnership::heldHere(key));

        // The record is closed while the lock is still held, so another
        // program's update never finds it open.
        EXPECT_TRUE(update->end(run, [&] {
            EXPECT_TRUE(UpdateOwnership::heldHere(key));
            record();
        }));
        EXPECT_FALSE(update->running());
        EXPECT_FALSE(UpdateOwnership::heldHere(key));
        // A late ending of the same update is no second result.
        EXPECT_FALSE(update->end(run, record));
        EXPECT_EQ(recorded, start);
    }
}

TEST(PrinterUpdate, AnotherProgramsUpdateRefusesTheStartWhoseRefusalIsItsOneEnding) {
    const QString key = keyFor("Refused");
    const auto update = PrinterUpdate::of(key);
    const PrinterUpdate::Run first = takes(*update);
    ASSERT_TRUE(update->end(first, {}));

    {
        const OtherLockHolder other(QStringLiteral("key-%1.lock").arg(key), 4242);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(takes(*update), PrinterUpdate::kNoRun);
        EXPECT_FALSE(update->running());
        EXPECT_EQ(update->otherOwner(), 4242);
        EXPECT_TRUE(update->end(PrinterUpdate::kNoRun, {}));
        EXPECT_FALSE(update->end(PrinterUpdate::kNoRun, {}));
    }
    // Its owner gone, the update is this program's to take.
    EXPECT_FALSE(update->otherOwner());
    const PrinterUpdate::Run second = takes(*update);
    EXPECT_NE(second, PrinterUpdate::kNoRun);
    EXPECT_NE(second, first);
    EXPECT_TRUE(update->end(second, {}));
}

TEST(PrinterUpdate, AnOfferedUpdateEndsOnceAndTakingItMakesItRunHere) {
    const QString key = keyFor("Offered");
    const auto update = PrinterUpdate::of(key);
    update->offer();
    EXPECT_FALSE(update->running());
    EXPECT_FALSE(UpdateOwnership::heldHere(key));
    EXPECT_TRUE(update->end(PrinterUpdate::kNoRun, {}));
    EXPECT_FALSE(update->end(PrinterUpdate::kNoRun, {}));

    update->offer();
    const PrinterUpdate::Run run = takes(*update);
    ASSERT_NE(run, PrinterUpdate::kNoRun);
    // Offered again while it runs (the printer found in its update mode
    // meanwhile): it still runs, the offer's answer ends nothing, and it
    // ends as it runs.
    update->offer();
    EXPECT_TRUE(update->running());
    EXPECT_FALSE(update->end(PrinterUpdate::kNoRun, {}));
    EXPECT_TRUE(update->end(run, {}));
}

// An ending or a start from an earlier run (a dialog of a device object the
// printer's return replaced, answered late) changes nothing of the run
// that is under way: it keeps its lock, its files and its one ending.
TEST(PrinterUpdate, AnEarlierRunNeitherEndsNorStartsAgainTheRunUnderWay) {
    const QString key = keyFor("EarlierRun");
    const auto update = PrinterUpdate::of(key);
    const PrinterUpdate::Run earlier = takes(*update);
    ASSERT_TRUE(update->end(earlier, {}));
    const PrinterUpdate::Run now = takes(*update);
    ASSERT_NE(now, PrinterUpdate::kNoRun);
    update->keepFiles(UpdateBundle{QByteArray("S0"), {}});

    const PrinterUpdate::Start again = update->take();
    EXPECT_EQ(again.holder.kind, UpdateOwnership::Holder::Kind::thisProcess);
    EXPECT_EQ(again.run, PrinterUpdate::kNoRun);
    bool recorded = false;
    for (const PrinterUpdate::Run stale : {earlier, PrinterUpdate::kNoRun}) {
        EXPECT_FALSE(update->end(stale, [&] { recorded = true; }));
    }
    EXPECT_FALSE(recorded);
    EXPECT_TRUE(update->runs(now));
    EXPECT_FALSE(update->runs(earlier));
    EXPECT_TRUE(UpdateOwnership::heldHere(key));
    EXPECT_TRUE(update->files().has_value());

    EXPECT_TRUE(update->end(now, [&] { recorded = true; }));
    EXPECT_TRUE(recorded);
    EXPECT_FALSE(UpdateOwnership::heldHere(key));
}

struct ReturnCase {
    const char* what;
    // What happens after the wait is armed and before its limit.
    void (*meanwhile)(PrinterUpdate& update, int& timedOut);
    int timeOuts;
};

const ReturnCase kReturnCases[] = {
    {"the printer never returns", [](PrinterUpdate&, int&) {}, 1},
    {"the printer returns", [](PrinterUpdate& update, int&) { update.returned(); }, 0},
    {"the update ends", [](PrinterUpdate& update, int&) { update.end(PrinterUpdate::kAnyRun, {}); },
     0},
    {"a second restart starts the wait again",
     [](PrinterUpdate& update, int& timedOut) {
         update.expectReturn(60ms, [&timedOut] { ++timedOut; });
     },
     1},
};

TEST(PrinterUpdate, TheWaitForTheReturnTimesOutOnlyWhileNobodyEndedIt) {
    for (const ReturnCase& c : kReturnCases) {
        SCOPED_TRACE(c.what);
        const auto update = PrinterUpdate::of(keyFor(c.what));
        const PrinterUpdate::Run run = takes(*update);
        ASSERT_NE(run, PrinterUpdate::kNoRun);
        int timedOut = 0;
        update->expectReturn(60ms, [&timedOut] { ++timedOut; });
        EXPECT_TRUE(update->awaited());
        c.meanwhile(*update, timedOut);

        // Well past every limit armed: whatever was to time out has.
        bool pastLimits = false;
        platform::DispatchQueue::main()->asyncAfter(300ms, [&pastLimits] { pastLimits = true; });
        ASSERT_TRUE(platform::runMainQueueUntil([&] { return pastLimits; }, 10s));
        EXPECT_EQ(timedOut, c.timeOuts);
        EXPECT_FALSE(update->awaited());
        update->end(run, {});
    }
}

}  // namespace
