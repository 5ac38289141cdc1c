/*
 * Checks the printer's command queue. A printer made without an interface has no queue and runs
 * its helpers inline on the caller's thread. One made from a simulated device gets a serial queue
 * labelled with its manufacturer, model and serial number. Commands sent from the main queue or
 * from another printer's queue are posted to the printer's own queue, and replies go to the main
 * queue unless another queue is given. A reply aimed at the queue the sender already runs on is
 * made before the send returns. A queued block keeps its printer alive until it has run.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Classes/AssertionHandler.h"
#include "SimulatedPrinterFixture.h"

using platform::DispatchQueue;

namespace {

class CommandQueue : public SimulatedPrinterFixture {
  protected:
    void SetUp() override {
        SimulatedPrinterFixture::SetUp();
        // attach gives the fixture a simulated device, and the printer made from it must have a
        // queue for every test here.
        printer = createPrinter(*attach());
        ASSERT_TRUE(printer->printerCommandQueue());
    }

    std::shared_ptr<TBUSBPrinterTVK> printer;
};

}  // namespace

TEST(CommandQueueWithoutQueue, HelpersRunTheirBlocksAtOnceOnTheCallersThread) {
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    // Without a queue, every thread counts as the command queue, so the helpers post nothing.
    EXPECT_TRUE(printer->isPrinterCommandQueue());
    std::thread::id ranOn;
    printer->performInlineOnCommandQueue([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    bool commandRan = false;
    bool replied = false;
    printer->sendNoReplyPrinterCommand([&] { commandRan = true; });
    EXPECT_TRUE(commandRan);
    printer->sendPrinterCommand([] {}, nullptr, [&](const auto&) { replied = true; });
    // The reply still goes to the main queue.
    EXPECT_FALSE(replied);
    // Pumping the main queue for up to ten seconds lets the posted reply run.
    EXPECT_TRUE(platform::runMainQueueUntil([&] { return replied; }, 10s));
}

TEST(CommandQueueWithoutQueue, CloseAndReleaseRunInline) {
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    std::optional<platform::usb::IOReturn> closed;
    printer->closeInterface([&](platform::usb::IOReturn result) { closed = result; });
    // With no interface to close, the completion still runs inline with result 0, and the state
    // becomes closed.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
    printer->prepareForRelease();
    // prepareForRelease drops the printer's interface reference.
    EXPECT_FALSE(printer->interfaceInterface());
}

TEST(CommandQueueWithoutQueue, MissingCommandBlockFailsTheAssertion) {
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    // Both kinds of send, each given a null command block.
    const std::vector<std::function<void()>> sends = {
        [&] { printer->sendNoReplyPrinterCommand(nullptr); },
        [&] { printer->sendPrinterCommand(nullptr, nullptr, [](const auto&) {}); }};
    for (const auto& send : sends) {
        try {
            send();
            // Reached only if the send returned instead of throwing.
            ADD_FAILURE() << "no assertion failure";
        } catch (const AssertionFailure& failure) {
            EXPECT_EQ(failure.description(), "you must supply a commandBlock");
            // The failure names the queue's source file, and what() carries the description as
            // well.
            EXPECT_EQ(failure.fileName(), "TBUSBPrinterCommandQueue.cpp");
            EXPECT_NE(std::string(failure.what()).find("you must supply a commandBlock"),
                      std::string::npos);
        }
    }
}

TEST_F(CommandQueue, IsLabelledAndTaggedForItsPrinterOnly) {
    // The label joins manufacturer, model and serial number after a fixed prefix, and its creation
    // is logged.
    EXPECT_EQ(printer->printerCommandQueue()->label(), "com.kovrin.printer.TVK.MV-KR5.K5000001");
    EXPECT_TRUE(log.contains("printer command queue:com.kovrin.printer.TVK.MV-KR5.K5000001"));
    // The test body itself runs on the main queue, not on the printer's queue.
    EXPECT_FALSE(printer->isPrinterCommandQueue());
    EXPECT_TRUE(TBUSBPrinter::isMainQueue());
    bool onQueue = false;
    bool onMain = true;
    runOnCommandQueue(*printer, [&] {
        onQueue = printer->isPrinterCommandQueue();
        onMain = TBUSBPrinter::isMainQueue();
    });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(onMain);
}

TEST_F(CommandQueue, SendFromMainReturnsBeforeTheCommandAndRepliesOnMain) {
    std::promise<void> returned;
    auto mayRun = returned.get_future().share();
    std::atomic<bool> commandWaited = false;
    bool replyOnMain = false;
    bool replied = false;
    // Starts as a non-null value, so that a null reply is seen to be written.
    std::optional<QByteArray> reply = QByteArray("not yet");

    printer->sendPrinterCommand(
        [&, mayRun] { commandWaited = mayRun.wait_for(10s) == std::future_status::ready; }, nullptr,
        [&](const std::optional<QByteArray>& data) {
            replyOnMain = TBUSBPrinter::isMainQueue();
            reply = data;
            replied = true;
        });
    returned.set_value();

    ASSERT_TRUE(waitFor([&] { return replied; }));
    EXPECT_TRUE(commandWaited);
    EXPECT_TRUE(replyOnMain);
    // The base class reads no reply; a null reply is still handed on.
    EXPECT_EQ(reply, std::nullopt);
}

TEST_F(CommandQueue, ReplyToItsOwnQueueRunsBeforeTheSendReturns) {
    bool repliedBeforeReturn = false;
    bool replyOnQueue = false;
    runOnCommandQueue(*printer, [&] {
        bool replied = false;
        // The reply queue is the printer's own queue, which this block is running on, so the reply
        // runs inline before the send returns.
        printer->sendPrinterCommand([] {}, printer->printerCommandQueue(),
                                    [&](const auto&) {
                                        replied = true;
                                        replyOnQueue = printer->isPrinterCommandQueue();
                                    });
        repliedBeforeReturn = replied;
    });
    EXPECT_TRUE(repliedBeforeReturn);
    EXPECT_TRUE(replyOnQueue);
}

TEST_F(CommandQueue, ReplyGoesToTheGivenQueue) {
    const auto replyQueue = DispatchQueue::createSerial("reply");
    std::atomic<bool> replied = false;
    std::atomic<bool> onReplyQueue = false;
    printer->sendPrinterCommand([] {}, replyQueue,
                                [&](const auto&) {
                                    // Compares the queue the reply runs on with the one passed in.
                                    onReplyQueue = DispatchQueue::current() == replyQueue.get();
                                    replied = true;
                                });
    ASSERT_TRUE(waitFor([&] { return replied.load(); }));
    EXPECT_TRUE(onReplyQueue);
}

TEST_F(CommandQueue, CommandFromAnotherPrintersQueueIsPostedToItsOwn) {
    const auto other = createPrinter(*attach(kr5Configuration(QStringLiteral("K5000002"))));
    std::atomic<bool> ran = false;
    std::atomic<bool> onOwnQueue = false;
    std::atomic<bool> onOtherQueue = true;
    // The send starts on the other printer's queue, which does not count as this printer's queue.
    runOnCommandQueue(*other, [&] {
        printer->sendNoReplyPrinterCommand([&] {
            onOwnQueue = printer->isPrinterCommandQueue();
            onOtherQueue = other->isPrinterCommandQueue();
            ran = true;
        });
    });
    ASSERT_TRUE(waitFor([&] { return ran.load(); }));
    EXPECT_TRUE(onOwnQueue);
    EXPECT_FALSE(onOtherQueue);
}

TEST_F(CommandQueue, SyncOnMainRunsAtOnceOnMainAndWaitsFromTheQueue) {
    bool ranAtOnce = false;
    // Called on the main queue, the block runs at once.
    printer->performSyncOnMainQueue([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    bool ranOnMain = false;
    bool finishedBeforeReturn = false;
    runOnCommandQueue(*printer, [&] {
        bool finished = false;
        // From the command queue the call blocks until the main queue has run the block, so
        // finished is already true when it returns.
        printer->performSyncOnMainQueue([&] {
            ranOnMain = TBUSBPrinter::isMainQueue() && !printer->isPrinterCommandQueue();
            finished = true;
        });
        finishedBeforeReturn = finished;
    });
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(finishedBeforeReturn);
}

TEST_F(CommandQueue, QueuedBlockKeepsItsPrinterAlive) {
    std::weak_ptr<TBUSBPrinterTVK> weak = printer;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> alive = false;
    std::atomic<bool> done = false;
    // The block waits until the test has dropped its own reference, then checks whether the
    // printer still exists.
    printer->performInlineOnCommandQueue([&, released, weak] {
        released.wait_for(10s);
        alive = !weak.expired();
        done = true;
    });
    // Drops the test's last reference while the block is still queued.
    printer.reset();
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    // The printer outlived the test's reference, so the queued block held it alive.
    EXPECT_TRUE(alive);
}
