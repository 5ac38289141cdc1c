/*
 * Drives the printer's interest callback with one IOKit message at a time, then checks the USB
 * status text, the printer state and the first log line the callback leaves. In SetUp,
 * InterestFixture attaches a simulated device and builds a printer whose command queue must exist.
 * prepare then puts the printer into one Situation, lets its messages settle, and clears status
 * and log, so only the callback under test leaves traces. Table rows pair a situation, a message
 * and a firmware-update flag with the expected outcome. Further tests cover a pending open that
 * completes on release, the info store after unplugging, and giving back handles on release.
 */
#include <gtest/gtest.h>

#include "SimulatedPrinterFixture.h"
#include "support/CodeNames.h"

using namespace platform::usb;

namespace {

// Where the printer stands when the message arrives.
enum class Situation { closed, attachProbed, open, pendingOpen, emptyInfo, emptyInfoPendingOpen };

// One table case. name becomes the gtest case suffix, status nullopt means the callback must leave
// the status as prepare cleared it, and state is compared with printer->state().
struct InterestRow {
    const char* name;
    Situation situation;
    IOMessage message;
    bool inFirmwareUpdate;
    std::optional<QString> status;
    std::int64_t state;
};

// Every test starts from a freshly attached device and a printer that has a command queue. The
// queue is needed for opens and settling, so SetUp asserts it.
class InterestFixture : public SimulatedPrinterFixture {
  protected:
    void SetUp() override {
        SimulatedPrinterFixture::SetUp();
        device = attach();
        printer = createPrinter(*device);
        ASSERT_TRUE(printer->printerCommandQueue());
    }

    // The order matters: first the situation is built, then pending messages are settled, then
    // status and log are reset. Lines or texts from building the situation therefore cannot be
    // mistaken for the callback's. emptyInfoPendingOpen first leaves an open pending and then
    // empties the info.
    void prepare(Situation situation) {
        switch (situation) {
            case Situation::closed:
                break;
            case Situation::attachProbed:
                printer->setState(TBUSBPrinter::kStateAttachProbed);
                break;
            case Situation::open:
                ASSERT_EQ(open(*printer), kIOReturnSuccess);
                break;
            case Situation::pendingOpen:
                holdElsewhere();
                break;
            case Situation::emptyInfo:
                emptyInfo();
                break;
            case Situation::emptyInfoPendingOpen:
                holdElsewhere();
                emptyInfo();
                break;
        }
        settleMessages(*printer);
        printer->setStatus(std::nullopt);
        log.clear();
    }

    // Another application holds the interface and refuses our seizing open.
    void holdElsewhere() {
        ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
        // Its attempt reaches us first, while nothing is pending.
        ASSERT_TRUE(waitFor([&] { return printer->status() == "USB Busy"; }));
        // Our open then fails with exclusive access and leaves willOpenInterface set. This is the
        // pending state that the pendingOpen situations rely on.
        ASSERT_EQ(open(*printer), kIOReturnExclusiveAccess);
        ASSERT_TRUE(printer->willOpenInterface());
    }

    // Empties the printer's own info dictionary in place, key by key, instead of giving the
    // printer a new one, so the printer works with an empty dictionary.
    void emptyInfo() {
        const auto info = printer->deviceInfoDict();
        for (const QString& key : info->dictionaryRepresentation().keys()) {
            info->removeObjectForKey(key);
        }
    }

    std::shared_ptr<sim::SimulatedDevice> device;
    std::shared_ptr<TBUSBPrinterTVK> printer;
};

class InterestMessages : public InterestFixture,
                         public ::testing::WithParamInterface<InterestRow> {};

}  // namespace

// The firmware-update flag is set after prepare, so it only affects the callback under test. The
// callback is called directly with argument 0 and the printer's own service.
TEST_P(InterestMessages, SetTheUSBStatus) {
    const InterestRow& row = GetParam();
    prepare(row.situation);
    printer->setInFirmwareUpdate(row.inFirmwareUpdate);

    printerInterestCallback(*printer, printer->deviceObject(), row.message, 0);

    EXPECT_EQ(printer->status(), row.status);
    EXPECT_EQ(printer->state(), row.state);
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    // The first log line is the printer description, the message name, and the message code in
    // lowercase hex without padding, followed by arg = 0x0.
    EXPECT_EQ(lines.first(), QStringLiteral("TVK MV-KR5 K5000001 %1(%2); arg = 0x0\n")
                                 .arg(QString::fromUtf8(ioMessageName(row.message)))
                                 .arg(row.message, 0, 16));
}

// Outside an update, attempting-open gives Waiting for USB when an open is pending, USB Open when
// open, USB Busy when closed, and nothing after the attach probe. In an update those texts stay
// unset, but requesting-close still sets OK. WasClosed gives USB Available unless in an update or
// the info is empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, InterestMessages,
    ::testing::Values(
        InterestRow{"AttemptingOpenWhilePending", Situation::pendingOpen,
                    kIOMessageServiceIsAttemptingOpen, false, "Waiting for USB",
                    TBUSBPrinter::kStateOpenRequested},
        InterestRow{"AttemptingOpenWhilePendingInUpdate", Situation::pendingOpen,
                    kIOMessageServiceIsAttemptingOpen, true, std::nullopt,
                    TBUSBPrinter::kStateOpenRequested},
        InterestRow{"AttemptingOpenWhileOpen", Situation::open, kIOMessageServiceIsAttemptingOpen,
                    false, "USB Open", TBUSBPrinter::kStateOpen},
        InterestRow{"AttemptingOpenWhileOpenInUpdate", Situation::open,
                    kIOMessageServiceIsAttemptingOpen, true, std::nullopt,
                    TBUSBPrinter::kStateOpen},
        InterestRow{"AttemptingOpenAfterAttachProbe", Situation::attachProbed,
                    kIOMessageServiceIsAttemptingOpen, false, std::nullopt,
                    TBUSBPrinter::kStateClosed},
        InterestRow{"AttemptingOpenWhileClosed", Situation::closed,
                    kIOMessageServiceIsAttemptingOpen, false, "USB Busy",
                    TBUSBPrinter::kStateClosed},
        InterestRow{"AttemptingOpenWhileClosedInUpdate", Situation::closed,
                    kIOMessageServiceIsAttemptingOpen, true, std::nullopt,
                    TBUSBPrinter::kStateClosed},
        InterestRow{"WasClosed", Situation::closed, kIOMessageServiceWasClosed, false,
                    "USB Available", TBUSBPrinter::kStateClosed},
        InterestRow{"WasClosedInUpdate", Situation::closed, kIOMessageServiceWasClosed, true,
                    std::nullopt, TBUSBPrinter::kStateClosed},
        InterestRow{"WasClosedWithEmptyInfo", Situation::emptyInfo, kIOMessageServiceWasClosed,
                    false, std::nullopt, TBUSBPrinter::kStateClosed},
        // No open is attempted: the pending open stays pending.
        InterestRow{"WasClosedWithEmptyInfoWhilePending", Situation::emptyInfoPendingOpen,
                    kIOMessageServiceWasClosed, false, std::nullopt,
                    TBUSBPrinter::kStateOpenRequested},
        InterestRow{"BusyStateChange", Situation::closed, kIOMessageServiceBusyStateChange, false,
                    std::nullopt, TBUSBPrinter::kStateClosed},
        InterestRow{"RequestingClose", Situation::closed, kIOMessageServiceIsRequestingClose, false,
                    "OK", TBUSBPrinter::kStateClosed},
        InterestRow{"RequestingCloseInUpdate", Situation::closed,
                    kIOMessageServiceIsRequestingClose, true, "OK", TBUSBPrinter::kStateClosed},
        InterestRow{"Resumed", Situation::open, kIOMessageServiceIsResumed, false, "OK",
                    TBUSBPrinter::kStateOpen}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

namespace {

// Parameterised by the firmware-update flag, so the resumed open is checked both in and out of an
// update.
class PendingOpen : public InterestFixture, public ::testing::WithParamInterface<bool> {};

}  // namespace

// Once the other application releases, the pending open completes with no further call: the
// interface opens, isOwned becomes 1 and the simulated device sees our application holding it.
TEST_P(PendingOpen, ResumesWhenTheOtherApplicationLetsGo) {
    prepare(Situation::pendingOpen);
    printer->setInFirmwareUpdate(GetParam());

    ASSERT_TRUE(device->anotherApplicationReleases());
    ASSERT_TRUE(waitFor([&] { return printer->isInterfaceOpen(); }));
    EXPECT_EQ(printer->isOwned(), 1);
    EXPECT_TRUE(device->applicationHolds());
    // The resumed open is told like any other; during an update without a text.
    settleMessages(*printer);
    EXPECT_EQ(printer->status(), GetParam() ? std::nullopt : std::optional<QString>("USB Open"));
}

INSTANTIATE_TEST_SUITE_P(InFirmwareUpdate, PendingOpen, ::testing::Bool());

// key and service are read before unplugging. The removal line writes the service as eight
// zero-padded hex digits, so 0x1a5 would appear as 000001a5. After it appears, the stored
// dictionary compares equal to the printer's and still has the model.
TEST_F(InterestFixture, TerminationSavesTheInformationItselfInTheStore) {
    const Service service = printer->deviceObject();
    const QString key = printer->keyUSBdevice();
    const QString removed = QStringLiteral("TVK MV-KR5 K5000001 (device %1) was removed\n")
                                .arg(service, 8, 16, QLatin1Char('0'));
    device->unplug();
    ASSERT_TRUE(waitFor([&] { return log.contains(removed); }));

    const auto saved = TBUSBPrinter::deviceInfoForKey(key);
    EXPECT_EQ(saved, printer->deviceInfoDict());
    EXPECT_EQ(saved->stringForKey(DeviceInfoKey::model), "MV-KR5");
    // Later changes through the old object still reach the store.
    printer->deviceInfoDict()->setObjectForKey(QStringLiteral("2.04"),
                                               DeviceInfoKey::firmwareVersion);
    EXPECT_EQ(TBUSBPrinter::deviceInfoForKey(key)->stringForKey(DeviceInfoKey::firmwareVersion),
              "2.04");
}

// prepareForRelease queues its work, so drain runs the command queue until empty before checking
// that the interface handle and the device object are cleared and that setDeviceObject logged 0.
TEST_F(InterestFixture, ReleaseGivesBackHandlesAndService) {
    printer->prepareForRelease();
    drain(*printer);
    EXPECT_FALSE(printer->interfaceInterface());
    EXPECT_EQ(printer->deviceObject(), 0U);
    EXPECT_TRUE(log.contains("-[TBUSBPrinter setDeviceObject:] (0) --- on command queue"));

    // The interest registration is gone: messages no longer reach the object.
    log.clear();
    device->unplug();
    // The main queue runs blocks in order, so once this block has run, any notification queued
    // there by the unplug has had its turn, and an empty log means none reached the printer.
    std::atomic<bool> flushed = false;
    platform::DispatchQueue::main()->async([&] { flushed = true; });
    ASSERT_TRUE(waitFor([&] { return flushed.load(); }));
    EXPECT_TRUE(log.lines().isEmpty());
}
