#include <gtest/gtest.h>

#include "Classes/FirmwareUpdateProgress.h"
#include "app/UpdateProgressTracker.h"

// What the window shows of an update, on a clock the test moves.
namespace {

using namespace std::chrono_literals;
using Clock = UpdateProgressTracker::Clock;
using Event = UpdateProgressTracker::Event;

const QString kKey = QStringLiteral("KEY-TKR500001");

Event step(int number, const char* text) {
    return {QStringLiteral("step"), QString::fromLatin1(text), number, 0};
}

}  // namespace

TEST(UpdateProgressTracker, TheClockCountsOnThroughStepsAndRestartsUntilTheEnding) {
    UpdateProgressTracker tracker;
    const Clock::time_point began{};
    EXPECT_EQ(tracker.shown(kKey, began), "");

    ASSERT_TRUE(tracker.take(kKey, step(1, "Checking the update files"), began));
    EXPECT_EQ(tracker.shown(kKey, began),
              "Step 1 of 6 \u00b7 0:00 \u00b7 Checking the update files");
    EXPECT_EQ(tracker.step(kKey), 1);
    EXPECT_EQ(tracker.restartNote(kKey, began), "") << "on the bus";

    ASSERT_TRUE(tracker.take(kKey, {QStringLiteral("restarting"), QString(), 3, 180}, began + 58s));
    tracker.departed(kKey, began + 59s);
    EXPECT_EQ(tracker.shown(kKey, began + 70s), "Step 3 of 6 \u00b7 1:10 \u00b7 Restarting ...");
    EXPECT_EQ(tracker.restartNote(kKey, began + 70s), "Restarting, 12 s of at most 180 s")
        << "counted from the restart, not from the departure";

    // Past its limit the update waits and says why; a return ends the wait.
    ASSERT_TRUE(tracker.take(kKey, {QStringLiteral("waiting"), QStringLiteral("Not back."), 0, 0},
                             began + 240s));
    EXPECT_EQ(tracker.restartNote(kKey, began + 241s),
              "Not back.\nRestarting, 183 s of at most 180 s");
    EXPECT_EQ(tracker.step(kKey), 3) << "a wait keeps the step";
    ASSERT_TRUE(tracker.take(kKey, {QStringLiteral("returned"), QString(), 0, 0}, began + 300s));
    EXPECT_EQ(tracker.restartNote(kKey, began + 301s), "");

    // A printer that leaves without a restart event (the intermediate image
    // restarts by itself) counts from its departure, with the last limit.
    tracker.departed(kKey, began + 310s);
    EXPECT_EQ(tracker.restartNote(kKey, began + 315s), "Restarting, 5 s of at most 180 s");

    ASSERT_TRUE(tracker.take(
        kKey, {QStringLiteral("succeeded"), QStringLiteral("from 02.03 to 02.06"), 0, 0},
        began + 400s));
    EXPECT_FALSE(tracker.isUpdating(kKey));
    EXPECT_FALSE(tracker.anyUpdating());
    EXPECT_EQ(tracker.shown(kKey, began + 500s), "Updated");
    EXPECT_EQ(tracker.detail(kKey), "from 02.03 to 02.06");
    EXPECT_EQ(tracker.step(kKey), std::nullopt) << "no bar after the ending";
    tracker.departed(kKey, began + 510s);
    EXPECT_EQ(tracker.restartNote(kKey, began + 520s), "") << "an ended update waits for nothing";

    // The next update's clock starts again.
    ASSERT_TRUE(tracker.take(kKey, step(1, "Checking the update files"), began + 600s));
    EXPECT_EQ(tracker.shown(kKey, began + 605s),
              "Step 1 of 6 \u00b7 0:05 \u00b7 Checking the update files");
}

TEST(UpdateProgressTracker, EachPrinterHasItsOwnUpdateAndUnknownEventsAreNotShown) {
    UpdateProgressTracker tracker;
    const Clock::time_point now{};
    const QString other = QStringLiteral("KEY-TKR500002");
    ASSERT_TRUE(tracker.take(kKey, step(4, "Writing firmware ..."), now));
    EXPECT_FALSE(tracker.take(other, {QStringLiteral("no-such-event"), QString(), 0, 0}, now));
    EXPECT_TRUE(tracker.isUpdating(kKey));
    EXPECT_FALSE(tracker.isUpdating(other));
    EXPECT_EQ(tracker.shown(other, now), "");
    // An event without a step keeps the step reached and shows no step of its own.
    ASSERT_TRUE(tracker.take(other, {QStringLiteral("returned"), QString(), 0, 0}, now));
    EXPECT_EQ(tracker.shown(other, now), "0:00 \u00b7 Back on the bus");
    EXPECT_EQ(tracker.step(other), std::nullopt);
    EXPECT_EQ(tracker.step(kKey), 4);
}
