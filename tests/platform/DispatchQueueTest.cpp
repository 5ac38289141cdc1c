/*
 * Exercises DispatchQueue and runMainQueueUntil: queue tags as seen from each context, main-queue
 * and serial-queue ordering, synchronous calls that nest or cross threads, delayed blocks, a
 * queue's lifetime, the busy-block count and endAll. Any test that waits on another thread's work
 * drives the main queue through runMainQueueUntil with a deadline, so a broken queue fails the
 * test instead of hanging it. The TaggedQueues fixture tags the main queue and two serial queues
 * in SetUp. Its TearDown clears only the main queue's tag, because the main queue lives on across
 * tests and the printers do not.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"

using platform::DispatchQueue;
using platform::runMainQueueUntil;
using namespace std::chrono_literals;

namespace {

// Keys are addresses of private bytes, as queue tags are.
const char kMainKey = 0;
// Both printer queues are tagged under this one key with different values, so reading it tells
// which printer's block is running.
const char kPrinterKey = 0;

struct TaggedQueues : ::testing::Test {
    void SetUp() override {
        DispatchQueue::main()->setSpecific(&kMainKey, DispatchQueue::main().get());
        // queue points at the shared_ptr member, so queue->get() is the raw DispatchQueue pointer
        // that the tests compare against.
        for (auto* queue : {&printerA, &printerB}) {
            (*queue)->setSpecific(&kPrinterKey, queue->get());
        }
    }
    void TearDown() override { DispatchQueue::main()->setSpecific(&kMainKey, nullptr); }

    struct Seen {
        void* main = nullptr;
        void* printer = nullptr;
    };
    // Reads both keys in whatever context it runs in; a key that context has no tag for reads as
    // nullptr, as the expectations below show.
    static Seen seen() {
        return {DispatchQueue::getSpecific(&kMainKey), DispatchQueue::getSpecific(&kPrinterKey)};
    }
    // Runs the block on queue and waits, from the main thread, for its answer.
    Seen seenOn(const std::shared_ptr<DispatchQueue>& queue,
                const std::function<Seen()>& probe = seen) {
        // done is atomic because the queue's thread sets it while the main thread polls it; result
        // is written before done is set, so it is complete by the time the wait ends.
        std::atomic<bool> done = false;
        Seen result;
        queue->async([&] {
            result = probe();
            done = true;
        });
        // If the 5 s deadline passes, the expectation fails and the default Seen, with both fields
        // nullptr, is returned.
        EXPECT_TRUE(runMainQueueUntil([&] { return done.load(); }, 5s));
        return result;
    }

    // Built per fixture instance, so each test starts with fresh printer queues.
    std::shared_ptr<DispatchQueue> printerA = DispatchQueue::createSerial("printer.A");
    std::shared_ptr<DispatchQueue> printerB = DispatchQueue::createSerial("printer.B");
};

}  // namespace

TEST(DispatchQueue, LabelReadsBack) {
    // The label comes back exactly as it was given, dots and all.
    EXPECT_EQ(DispatchQueue::createSerial("com.kovrin.printer.a.b.c")->label(),
              "com.kovrin.printer.a.b.c");
}

TEST_F(TaggedQueues, TagsSeenFromEachContext) {
    // The main thread outside any block already reads the main queue's tag.
    const Seen fromMainThread = seen();
    EXPECT_EQ(fromMainThread.main, DispatchQueue::main().get());
    EXPECT_EQ(fromMainThread.printer, nullptr);

    // The block is posted to the main queue and run on this same thread by the runMainQueueUntil
    // call inside seenOn.
    const Seen fromMainBlock = seenOn(DispatchQueue::main());
    EXPECT_EQ(fromMainBlock.main, DispatchQueue::main().get());
    EXPECT_EQ(fromMainBlock.printer, nullptr);

    const Seen fromPrinterA = seenOn(printerA);
    EXPECT_EQ(fromPrinterA.main, nullptr);
    EXPECT_EQ(fromPrinterA.printer, printerA.get());

    const Seen fromPrinterB = seenOn(printerB);
    // Only the printer tag is checked here: it must be B's own pointer, not A's.
    EXPECT_EQ(fromPrinterB.printer, printerB.get());
}

TEST_F(TaggedQueues, BlockRunSynchronouslyOnMainFromPrinterCountsAsMain) {
    // The tags follow the queue that runs the block, not the caller: inside main()->sync from a
    // printer block, the printer key reads nullptr.
    const Seen inside = seenOn(printerA, [] {
        Seen result;
        DispatchQueue::main()->sync([&] { result = seen(); });
        return result;
    });
    EXPECT_EQ(inside.main, DispatchQueue::main().get());
    EXPECT_EQ(inside.printer, nullptr);
}

TEST_F(TaggedQueues, NestedSynchronousCallRestoresTheOuterQueue) {
    // Once the nested sync returns, the printer's tag is visible again and the main tag is gone.
    const Seen after = seenOn(printerA, [] {
        DispatchQueue::main()->sync([] {});
        return seen();
    });
    EXPECT_EQ(after.printer, printerA.get());
    EXPECT_EQ(after.main, nullptr);
}

TEST(DispatchQueue, SyncOnMainFromMainRunsAtOnce) {
    bool ran = false;
    // Run from the main thread outside any block; if sync waited instead of running the block at
    // once, it would wait on a queue only this thread drains. ran is a plain bool because
    // everything stays on this thread.
    DispatchQueue::main()->sync([&] { ran = true; });
    EXPECT_TRUE(ran);

    // And from inside a main-queue block.
    bool nestedRan = false;
    // The same holds for a main-queue block, here run by runMainQueueUntil.
    DispatchQueue::main()->async([&] { DispatchQueue::main()->sync([&] { nestedRan = true; }); });
    EXPECT_TRUE(runMainQueueUntil([&] { return nestedRan; }, 5s));
}

TEST(DispatchQueue, SyncFromAnotherThreadWaitsForTheBlock) {
    auto printer = DispatchQueue::createSerial("printer");
    // order is atomic because the main thread and the printer thread both increment it.
    std::atomic<int> order = 0;
    int mainRanAt = -1;
    int afterSyncAt = -1;
    std::atomic<bool> done = false;
    printer->async([&] {
        // The printer thread blocks in sync while the main thread, inside runMainQueueUntil, runs
        // the block, so mainRanAt takes 0 and afterSyncAt takes 1 only after sync returns.
        DispatchQueue::main()->sync([&] { mainRanAt = order++; });
        afterSyncAt = order++;
        done = true;
    });
    ASSERT_TRUE(runMainQueueUntil([&] { return done.load(); }, 5s));
    EXPECT_EQ(mainRanAt, 0);
    EXPECT_EQ(afterSyncAt, 1);

    int value = 0;
    // The reverse direction: the main thread waits on the printer, and the printer's write is
    // visible once sync returns.
    printer->sync([&] { value = 42; });
    EXPECT_EQ(value, 42);
}

TEST(DispatchQueue, SyncOnASerialQueueFromItsOwnBlockRunsAtOnce) {
    auto printer = DispatchQueue::createSerial("printer");
    // Shared with the block, which outlives this test if it deadlocks: the
    // wait fails at its deadline instead of hanging the suite.
    const auto ranInline = std::make_shared<std::promise<bool>>();
    auto outcome = ranInline->get_future();
    printer->async([printer = printer.get(), ranInline] {
        bool ran = false;
        // ran is true only if the nested block ran inline while current() still named this same
        // queue.
        printer->sync([&] { ran = DispatchQueue::current() == printer; });
        ranInline->set_value(ran);
    });
    // ASSERT stops the test before get(), which would block on a future that is not ready.
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready) << "sync onto its own queue hangs";
    EXPECT_TRUE(outcome.get());
}

TEST(DispatchQueue, SyncPassesAnExceptionToTheCaller) {
    auto printer = DispatchQueue::createSerial("printer");
    // The exception thrown in the block on the printer's thread comes back out of sync on the
    // caller's thread.
    EXPECT_THROW(printer->sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInPostingOrder) {
    auto printer = DispatchQueue::createSerial("printer");
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    // running detects overlap: a block that finds it nonzero entered while another was still
    // inside. order has no lock, because a serial queue runs one block at a time.
    for (int i = 0; i < 200; ++i) {
        printer->async([&, i] {
            if (running++ != 0) {
                overlapped = true;
            }
            order.push_back(i);
            --running;
        });
    }
    // An empty sync acts as a barrier: it returns only after all 200 earlier blocks have finished.
    printer->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200U);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(DispatchQueue, MainQueueRunsOnTheMainThreadInPostingOrder) {
    const auto mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> order;
    bool allOnMain = true;
    auto post = [&](int first) {
        for (int i = first; i < first + 50; ++i) {
            DispatchQueue::main()->async([&, i] {
                // The lock guards order against the polling predicate and against any block that
                // does not run on the main thread, which the test must not take for granted.
                std::lock_guard lock(mutex);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                order.push_back(i);
            });
        }
    };
    // The poster thread is joined before the main thread posts 50 to 99, so the expected order is
    // exactly 0 to 99.
    std::thread poster([&] { post(0); });
    poster.join();
    post(50);
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            std::lock_guard lock(mutex);
            return order.size() == 100;
        },
        5s));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(DispatchQueue, DelayedMainBlockDoesNotHoldUpOthers) {
    std::vector<std::string> order;
    const auto start = std::chrono::steady_clock::now();
    auto delayedAt = start;
    // Posted first but due 50 ms later; the immediate block posted after it must not wait behind
    // it.
    DispatchQueue::main()->asyncAfter(50ms, [&] {
        delayedAt = std::chrono::steady_clock::now();
        order.emplace_back("delayed");
    });
    DispatchQueue::main()->async([&] { order.emplace_back("immediate"); });
    ASSERT_TRUE(runMainQueueUntil([&] { return order.size() == 2; }, 5s));
    EXPECT_EQ(order, (std::vector<std::string>{"immediate", "delayed"}));
    EXPECT_GE(delayedAt - start, 50ms);
}

TEST(DispatchQueue, DelayedSerialBlocksRunByDueTime) {
    auto printer = DispatchQueue::createSerial("printer");
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int value) {
        return [&, value] {
            std::lock_guard lock(mutex);
            order.push_back(value);
        };
    };
    // Posted in the order 3, 2, 1 but due at 60 ms, 20 ms and 0 ms, so they run as 1, 2, 3.
    printer->asyncAfter(60ms, record(3));
    printer->asyncAfter(20ms, record(2));
    printer->async(record(1));
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
            std::lock_guard lock(mutex);
            return order.size() == 3;
        },
        5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DispatchQueue, QueueReleasedFromItsOwnBlock) {
    auto printer = DispatchQueue::createSerial("printer");
    std::weak_ptr<DispatchQueue> weak = printer;
    std::atomic<bool> done = false;
    // The block's own copy of the shared_ptr becomes the last reference once printer is reset
    // below; owner.reset() inside the block then destroys the queue while that block is running.
    // mutable is needed to reset the captured copy.
    printer->async([&done, owner = printer]() mutable {
        owner.reset();
        done = true;
    });
    printer.reset();
    // weak.expired() confirms the queue really was destroyed.
    ASSERT_TRUE(runMainQueueUntil([&] { return done.load() && weak.expired(); }, 5s));
}

TEST(DispatchQueue, RunMainQueueUntilGivesUpAtItsLimit) {
    const auto start = std::chrono::steady_clock::now();
    // The predicate is never true, so the call returns false only once at least the 30 ms limit
    // has passed.
    EXPECT_FALSE(runMainQueueUntil([] { return false; }, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(DispatchQueue, EventLoopNestedInAMainBlockRunsTheBlocksBehindIt) {
    bool behindRan = false;
    bool nestedSawIt = false;
    DispatchQueue::main()->async(
        [&] { nestedSawIt = runMainQueueUntil([&] { return behindRan; }, 5s); });
    DispatchQueue::main()->async([&] { behindRan = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return nestedSawIt; }, 5s));
}

TEST(DispatchQueue, BusyBlocksAreTheWorkInHandNotTheLongDelays) {
    // The count is process-wide, so work left over from earlier tests is drained first.
    ASSERT_TRUE(runMainQueueUntil([] { return DispatchQueue::busyBlockCount() == 0; }, 5s));
    auto queue = DispatchQueue::createSerial("busy");
    std::promise<void> gate;
    // This block holds the queue on the gate until the test sets it.
    queue->async([opened = gate.get_future().share()] { opened.wait(); });
    auto shortDelayRan = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::main()->asyncAfter(50ms, [shortDelayRan] { *shortDelayRan = true; });
    auto limitRan = std::make_shared<std::atomic<bool>>(false);
    // This delay is past kBusyHorizon, so it is not counted; the count of 2 is the gated block
    // plus the 50 ms delay.
    DispatchQueue::main()->asyncAfter(DispatchQueue::kBusyHorizon + 10min,
                                      [limitRan] { *limitRan = true; });
    EXPECT_EQ(DispatchQueue::busyBlockCount(), 2u);

    // What a block holds may post more as it is let go.
    struct PostsWhenReleased {
        std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
        ~PostsWhenReleased() {
            // Posts a main block as the object is destroyed; the flag is a shared_ptr so the
            // posted block does not depend on this object's lifetime.
            DispatchQueue::main()->async([ran = ran] { *ran = true; });
        }
    };
    auto releasing = std::make_shared<PostsWhenReleased>();
    const auto releasedRan = releasing->ran;
    // The empty block holds the only reference, so releasing the block runs the destructor above,
    // which posts to the main queue.
    queue->async([releasing = std::move(releasing)] {});

    gate.set_value();
    // A count of zero includes the block posted during the release, so releasedRan must already be
    // true.
    ASSERT_TRUE(runMainQueueUntil([] { return DispatchQueue::busyBlockCount() == 0; }, 5s));
    EXPECT_TRUE(shortDelayRan->load());
    EXPECT_TRUE(releasedRan->load());
    // The long-delayed block is still pending; capturing limitRan by shared_ptr lets it outlive
    // the test.
    EXPECT_FALSE(limitRan->load());
}
// A delay longer than a Qt timer can count (int milliseconds) must not wrap
// round to a short one: 4294968 s would fire after 0.7 s.
TEST(DispatchQueue, DelaysTooLongForATimerDoNotComeEarly) {
    auto longRan = std::make_shared<std::atomic<bool>>(false);
    DispatchQueue::main()->asyncAfter(std::chrono::seconds(4294968),
                                      [longRan] { *longRan = true; });
    // Far larger delays, up to the maximum millisecond count, must not come early either.
    DispatchQueue::main()->asyncAfter(std::chrono::seconds(10000000000LL),
                                      [longRan] { *longRan = true; });
    DispatchQueue::main()->asyncAfter(std::chrono::milliseconds::max(),
                                      [longRan] { *longRan = true; });
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    // The marker at 800 ms passes the 0.7 s point where a wrapped delay would have fired.
    DispatchQueue::main()->asyncAfter(800ms, [markerRan] { *markerRan = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return markerRan->load(); }, 5s));
    EXPECT_FALSE(longRan->load());
}

// The end while a queue waits for a block's time: that block is dropped, the
// wait is woken at once and reads nothing the end released, and the queue
// takes no block afterwards.
TEST(DispatchQueue, AnEndDropsTheBlocksWaitingForTheirTimeAndTakesNoneAfterIt) {
    auto queue = DispatchQueue::createSerial("printer.ending");
    auto ran = std::make_shared<std::atomic<int>>(0);
    // Due in an hour; the block posted next runs first and signals that the queue has moved on to
    // waiting.
    queue->asyncAfter(1h, [ran] { ++*ran; });
    std::promise<void> reached;
    queue->async([&reached] { reached.set_value(); });
    // From here on the queue waits for the hour's block.
    ASSERT_EQ(reached.get_future().wait_for(10s), std::future_status::ready);

    const auto began = std::chrono::steady_clock::now();
    // endAll must succeed well within its own 10 s limit; under 5 s shows the hour's wait was
    // woken rather than slept out.
    EXPECT_TRUE(DispatchQueue::endAll(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // Posted after the end, so it must not run; ran stays 0 because the hour's block was dropped
    // too.
    queue->async([ran] { ++*ran; });
    EXPECT_EQ(ran->load(), 0);
    // No worker thread remains after the end.
    EXPECT_EQ(DispatchQueue::workerThreadCount(), 0U);
}
