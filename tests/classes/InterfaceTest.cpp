/*
 * Checks opening, closing, ownership, reads, writes, resets and endpoint choice of a printer built
 * on a simulated KR5 device. The Interface fixture attaches the device described by
 * configuration(), which a subclass overrides to change endpoints, then creates the printer and
 * clears the log so each test sees only its own lines. expectState checks state, interface status
 * and isOwned together, and close turns the callback-based closeInterface into a return code it
 * waits for. Reads and writes are run on the printer's command queue through runOnCommandQueue.
 */
#include <gtest/gtest.h>

#include "SimulatedPrinterFixture.h"

using namespace platform::usb;

namespace {

class Interface : public SimulatedPrinterFixture {
  protected:
    void SetUp() override {
        SimulatedPrinterFixture::SetUp();
        device = attach(configuration());
        printer = createPrinter(*device);
        ASSERT_TRUE(printer->printerCommandQueue());
        log.clear();
    }
    // Virtual, so a subclass can supply another device layout; SetUp calls it before the printer
    // exists.
    virtual sim::DeviceConfiguration configuration() { return kr5Configuration(); }

    void expectState(std::int64_t state, std::int64_t interfaceStatus, std::int8_t owned) {
        EXPECT_EQ(printer->state(), state);
        EXPECT_EQ(printer->interfaceStatus(), interfaceStatus);
        EXPECT_EQ(printer->isOwned(), owned);
    }

    // Waits on the test thread until closeInterface's completion has run, then returns its code.
    // result stays at -1 if the wait ends first, and the failed EXPECT reports that.
    IOReturn close() {
        std::atomic<bool> done = false;
        std::atomic<IOReturn> result = -1;
        printer->closeInterface([&](IOReturn code) {
            result = code;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        return result;
    }

    std::shared_ptr<sim::SimulatedDevice> device;
    std::shared_ptr<TBUSBPrinterTVK> printer;
};

}  // namespace

// Creating a printer opens and then closes the interface once. Afterwards it is closed and
// unowned, and pipes 1 and 2 are bulk out and bulk in.
TEST_F(SimulatedPrinterFixture, CreationMakesAnAttachTimeOpenAndClose) {
    const auto device = attach();
    const auto printer = createPrinter(*device);

    EXPECT_EQ(printer->deviceObject(), device->interfaceService());
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
    EXPECT_EQ(printer->interfaceStatus(), TBUSBPrinter::kInterfaceClosed);
    EXPECT_EQ(printer->isOwned(), 0);
    EXPECT_FALSE(device->applicationHolds());
    EXPECT_EQ(printer->bulkOUT(), 1);
    EXPECT_EQ(printer->bulkIN(), 2);
    const QString name = describe(*printer);
    EXPECT_EQ(name, "TVK MV-KR5 K5000001");
    const QStringList lines = log.lines();
    // indexOf gives -1 for a missing line, so open >= 0 proves the open line exists and closed >
    // open proves the close was logged after it.
    const auto open = lines.indexOf("The " + name + " is open.\n");
    const auto closed = lines.indexOf("The " + name + " was closed.\n");
    EXPECT_GE(open, 0);
    EXPECT_GT(closed, open);
    EXPECT_TRUE(log.contains("-[TBUSBPrinter setDeviceObject:] (" +
                             QString::number(device->interfaceService()) +
                             ") --- on command queue"));
    EXPECT_TRUE(log.contains("setting new IOUSBInterface class IOService object\n"));
}

// Observers of isOwned get exactly one will notice and one did notice for the open. A second open
// of an open interface returns success, keeps the state and logs nothing.
TEST_F(Interface, OpenTakesTheInterfaceAndAnOpenInterfaceStaysOpen) {
    QStringList notices;
    const auto subscription = printer->addObserver(
        QStringLiteral("isOwned"), [&](const QString& key, platform::KeyValueChange change) {
            notices.append(key + (change == platform::KeyValueChange::Will ? "/will" : "/did"));
        });
    EXPECT_EQ(open(*printer), kIOReturnSuccess);
    expectState(TBUSBPrinter::kStateOpen, TBUSBPrinter::kInterfaceOpen, 1);
    EXPECT_TRUE(printer->isInterfaceOpen());
    EXPECT_TRUE(device->applicationHolds());
    EXPECT_EQ(notices, (QStringList{"isOwned/will", "isOwned/did"}));

    // Messages from the first open are settled before the log is cleared, so an empty log
    // afterwards belongs to the second open alone.
    settleMessages(*printer);
    log.clear();
    EXPECT_EQ(open(*printer), kIOReturnSuccess);
    expectState(TBUSBPrinter::kStateOpen, TBUSBPrinter::kInterfaceOpen, 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

// closeInterface on an interface that was never opened still moves AttachProbed back to Closed and
// writes no log line.
TEST_F(Interface, CloseOfAClosedInterfaceStillResetsTheState) {
    printer->setState(TBUSBPrinter::kStateAttachProbed);
    EXPECT_EQ(close(), kIOReturnSuccess);
    expectState(TBUSBPrinter::kStateClosed, TBUSBPrinter::kInterfaceClosed, 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Interface, CloseGivesTheInterfaceBack) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    EXPECT_EQ(close(), kIOReturnSuccess);
    expectState(TBUSBPrinter::kStateClosed, TBUSBPrinter::kInterfaceClosed, 0);
    EXPECT_FALSE(device->applicationHolds());
    EXPECT_TRUE(log.contains("The TVK MV-KR5 K5000001 was closed.\n"));
}

// closeInterface called inside a command-queue block does not close at once. The block still sees
// the interface open, and the completion runs only after the block ends. The mutex guards order
// because the block and the completion append to it away from the test thread.
TEST_F(Interface, CloseFromTheQueueRunsAfterTheCurrentBlock) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    std::mutex mutex;
    QStringList order;
    std::atomic<bool> closed = false;
    runOnCommandQueue(*printer, [&] {
        printer->closeInterface([&](IOReturn) {
            std::lock_guard lock(mutex);
            order.append("close");
            closed = true;
        });
        std::lock_guard lock(mutex);
        order.append(printer->isInterfaceOpen() ? "block ends, still open" : "block ends, closed");
    });
    ASSERT_TRUE(waitFor([&] { return closed.load(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (QStringList{"block ends, still open", "close"}));
}

// When the other application refuses, open returns exclusive access and the printer waits. State
// and interface status are OpenRequested and isOwned is -1, which still tests true. The
// exclusive-access log line is followed by the wait line, with the service as eight zero-padded
// hex digits, and then the busy line.
TEST_F(Interface, RefusedSeizeLeavesAPendingOpen) {
    ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
    // Its attempt to open reaches us first, so its log line stays out of the way.
    ASSERT_TRUE(waitFor([&] { return printer->status() == "USB Busy"; }));
    EXPECT_EQ(open(*printer), kIOReturnExclusiveAccess);

    expectState(TBUSBPrinter::kStateOpenRequested, TBUSBPrinter::kInterfaceOpenRequested, -1);
    EXPECT_TRUE(printer->isOwned());
    EXPECT_TRUE(printer->willOpenInterface());
    EXPECT_EQ(printer->printerStatus(), "In use by other application");
    const QStringList lines = log.lines();
    const auto first =
        lines.indexOf("Another app has the printer USB interface open for exclusive access.\n");
    ASSERT_GE(first, 0);
    EXPECT_EQ(lines.mid(first + 1, 2),
              (QStringList{"Waiting for USB interface on device " +
                               QStringLiteral("%1").arg(device->interfaceService(), 8, 16,
                                                        QLatin1Char('0')) +
                               " to be closed...\n",
                           "The printer is busy.\n"}));
}

// When the other application grants the seize, open succeeds and the printer ends fully open and
// owned.
TEST_F(Interface, GrantedSeizeTakesTheInterface) {
    ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::grant));
    EXPECT_EQ(open(*printer), kIOReturnSuccess);
    expectState(TBUSBPrinter::kStateOpen, TBUSBPrinter::kInterfaceOpen, 1);
}

// setIsOwned toggles asynchronously, hence the waits. From unowned, 5 behaves like 1 and ends with
// isOwned 1, and 0 from owned returns to the full closed state.
TEST_F(Interface, OwnershipToggleOpensAndCloses) {
    printer->setIsOwned(1);
    ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 1; }));
    EXPECT_TRUE(device->applicationHolds());

    // Asking again for what is already so gives the interface back.
    printer->setIsOwned(1);
    ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 0; }));
    EXPECT_FALSE(device->applicationHolds());

    printer->setIsOwned(5);
    ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 1; }));
    printer->setIsOwned(0);
    ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 0; }));
    expectState(TBUSBPrinter::kStateClosed, TBUSBPrinter::kInterfaceClosed, 0);
}

// An open is left pending against a refusing application, the status is cleared, and then
// ownership is requested. The pending open is dropped, the printer ends closed and unowned, and
// the log shows the attempting-open message that set the status again.
TEST_F(Interface, TakingBackFromAnotherApplicationRecomputesTheStatus) {
    ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
    ASSERT_TRUE(waitFor([&] { return printer->status() == "USB Busy"; }));
    ASSERT_EQ(open(*printer), kIOReturnExclusiveAccess);
    settleMessages(*printer);
    printer->setStatus(std::nullopt);
    printer->setIsOwned(1);
    // Recomputed once the pending open is abandoned: the other application still holds it.
    ASSERT_TRUE(
        waitFor([&] { return printer->status() == "USB Busy" && printer->isOwned() == 0; }));
    expectState(TBUSBPrinter::kStateClosed, TBUSBPrinter::kInterfaceClosed, 0);
    EXPECT_TRUE(log.contains(
        "TVK MV-KR5 K5000001 kIOMessageServiceIsAttemptingOpen(e0000101); arg = 0x0\n"));
}

// A read that gets fewer bytes than requested still returns the requested size. Ten bytes sent
// give 64 bytes: the ten followed by 54 zero bytes, with readStatus success.
TEST_F(Interface, ShortReadGivesTheWholeRequestedSize) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    device->sendToHost("0123456789");
    std::optional<QByteArray> data;
    runOnCommandQueue(*printer, [&] { data = printer->interfaceReadDataOfSize(64); });
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 64);
    EXPECT_EQ(*data, QByteArray("0123456789") + QByteArray(54, '\0'));
    EXPECT_EQ(printer->readStatus(), kIOReturnSuccess);
}

// With nothing sent, the read times out. The preset value is replaced by nullopt, and readStatus
// keeps the timeout code.
TEST_F(Interface, ReadTimeOutGivesNullAndKeepsTheCode) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    std::optional<QByteArray> data = QByteArray("unset");
    runOnCommandQueue(*printer, [&] { data = printer->interfaceReadDataOfSize(64); });
    EXPECT_EQ(data, std::nullopt);
    EXPECT_EQ(printer->readStatus(), kIOUSBTransactionTimeout);
}

// Each write becomes one bulk OUT transfer, including the empty payload, and each logs its payload
// size in bytes.
TEST_F(Interface, WriteSendsTheWholeDataToBulkOut) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    bool written = false;
    bool emptyWritten = false;
    runOnCommandQueue(*printer, [&] {
        written = printer->writeToInterfaceWithData("frame");
        emptyWritten = printer->writeToInterfaceWithData(QByteArray());
    });
    EXPECT_TRUE(written);
    EXPECT_TRUE(emptyWritten);
    const auto transfers = device->bulkOutTransfers();
    ASSERT_EQ(transfers.size(), 2U);
    EXPECT_EQ(transfers[0].bytes, "frame");
    EXPECT_TRUE(transfers[1].bytes.isEmpty());
    EXPECT_TRUE(log.contains("writing to TVK MV-KR5 K5000001 interface with 5 byte payload"));
    EXPECT_TRUE(log.contains("writing to TVK MV-KR5 K5000001 interface with 0 byte payload"));
}

// A stalled pipe makes the write return false and leaves the stall code in writeStatus.
TEST_F(Interface, FailedWriteKeepsItsCode) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    device->failNext(sim::TransferKind::bulkOut, kIOUSBPipeStalled);
    bool written = true;
    runOnCommandQueue(*printer, [&] { written = printer->writeToInterfaceWithData("frame"); });
    EXPECT_FALSE(written);
    EXPECT_EQ(printer->writeStatus(), kIOUSBPipeStalled);
}

// resetUSBPrinter sends one control request without the flag and one with it. The last two
// recorded requests are compared in that order, and they differ only in their request type.
// resetUSBDevice then resets the device exactly once.
TEST_F(Interface, ResetsReachTheDevice) {
    EXPECT_EQ(printer->resetUSBPrinter(), kIOReturnSuccess);
    EXPECT_EQ(printer->resetUSBPrinter(true), kIOReturnSuccess);
    const auto requests = device->controlRequests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[requests.size() - 2], (sim::ControlSetup{0x21, 2, 0, 0, 0}));
    EXPECT_EQ(requests.back(), (sim::ControlSetup{0x23, 2, 0, 0, 0}));
    EXPECT_TRUE(
        log.lines().first().startsWith("attempting soft reset of USB device with interface [0x"));

    EXPECT_EQ(printer->resetUSBDevice(), kIOReturnSuccess);
    EXPECT_EQ(device->deviceResetCount(), 1);
}

// Re-enumeration returns success at once. The device then goes away, shown by the removal line
// with the service as eight zero-padded hex digits.
TEST_F(Interface, ReEnumerationLogsAndTheDeviceLeaves) {
    EXPECT_EQ(printer->reEnumerateUSBDevice(), kIOReturnSuccess);
    EXPECT_TRUE(log.contains("Successfully reenumerated TVK MV-KR5 K5000001"));
    ASSERT_TRUE(waitFor([&] {
        return log.contains(QStringLiteral("TVK MV-KR5 K5000001 (device %1) was removed\n")
                                .arg(printer->deviceObject(), 8, 16, QLatin1Char('0')));
    }));
}

namespace {

// Same KR5 layout, but with a second bulk OUT endpoint on pipe 3 and the endpoint named
// interruptIn on pipe 4.
class TwoBulkOutEndpoints : public Interface {
  protected:
    sim::DeviceConfiguration configuration() override {
        auto twoOut = kr5Configuration();
        const PipeProperties interruptIn{kUSBIn, 4, 3, 8, 10};
        twoOut.endpoints = {sim::DeviceConfiguration::bulkEndpoint(kUSBOut, 1),
                            sim::DeviceConfiguration::bulkEndpoint(kUSBIn, 2),
                            sim::DeviceConfiguration::bulkEndpoint(kUSBOut, 3), interruptIn};
        return twoOut;
    }
};

}  // namespace

// With bulk OUT on pipes 1 and 3, pipe 3 is chosen. The interrupt endpoint does not displace bulk
// IN on pipe 2.
TEST_F(TwoBulkOutEndpoints, HigherPipeReferenceWinsAndOtherTypesAreSkipped) {
    ASSERT_EQ(open(*printer), kIOReturnSuccess);
    EXPECT_EQ(printer->bulkOUT(), 3);
    EXPECT_EQ(printer->bulkIN(), 2);
}
