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

bool takes(PrinterUpdate& update) {
    return update.take().kind == UpdateOwnership::Holder::Kind::thisProcess;
}

TEST(PrinterUpdate, EndsOnceForEachStartAndGivesTheLockBackAtItsEnding) {
    const QString key = keyFor("EndsOnce");
    const auto update = PrinterUpdate::of(key);
    EXPECT_EQ(PrinterUpdate::of(key), update);

    int recorded = 0;
    const auto record = [&] { ++recorded; };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(takes(*update));
        EXPECT_TRUE(update->running());
        EXPECT_TRUE(UpdateOwnership::heldHere(key));

        // The record is closed while the lock is still held, so another
        // program's update never finds it open.
        EXPECT_TRUE(update->end([&] {
            EXPECT_TRUE(UpdateOwnership::heldHere(key));
            record();
        }));
        EXPECT_FALSE(update->running());
        EXPECT_FALSE(UpdateOwnership::heldHere(key));
        // A late ending of the same update is no second result.
        EXPECT_FALSE(update->end(record));
        EXPECT_EQ(recorded, start);
    }
}

TEST(PrinterUpdate, AnotherProgramsUpdateRefusesTheStartWhoseRefusalIsItsOneEnding) {
    const QString key = keyFor("Refused");
    const auto update = PrinterUpdate::of(key);
    ASSERT_TRUE(takes(*update));
    ASSERT_TRUE(update->end({}));

    {
        const OtherLockHolder other(QStringLiteral("key-%1.lock").arg(key), 4242);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(takes(*update));
        EXPECT_FALSE(update->running());
        EXPECT_EQ(update->otherOwner(), 4242);
        EXPECT_TRUE(update->end({}));
        EXPECT_FALSE(update->end({}));
    }
    // Its owner gone, the update is this program's to take.
    EXPECT_FALSE(update->otherOwner());
    EXPECT_TRUE(takes(*update));
    EXPECT_TRUE(update->end({}));
}

TEST(PrinterUpdate, AnOfferedUpdateEndsOnceAndTakingItMakesItRunHere) {
    const QString key = keyFor("Offered");
    const auto update = PrinterUpdate::of(key);
    update->offer();
    EXPECT_FALSE(update->running());
    EXPECT_FALSE(UpdateOwnership::heldHere(key));
    EXPECT_TRUE(update->end({}));
    EXPECT_FALSE(update->end({}));

    update->offer();
    ASSERT_TRUE(takes(*update));
    // Offered again while it runs (the printer found in its update mode
    // meanwhile): it still runs, and ends as it runs.
    update->offer();
    EXPECT_TRUE(update->running());
    EXPECT_TRUE(update->end({}));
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
    {"the update ends", [](PrinterUpdate& update, int&) { update.end({}); }, 0},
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
        ASSERT_TRUE(takes(*update));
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
        update->end({});
    }
}

}  // namespace
