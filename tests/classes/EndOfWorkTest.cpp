#include <gtest/gtest.h>

#include "WholeUpdateFixture.h"
#include "frontend/EndOfPrinterWork.h"

// The end of a front end while the printers are at work: one is being
// updated, another probed, and every transfer is slowed to an hour, so only
// cancelling what is in flight lets the end keep its deadline.
namespace {

using EndOfWork = WholeUpdateFixture;

constexpr auto kAnHour = std::chrono::hours(1);

}  // namespace

TEST_F(EndOfWork, EndsMidUpdateAndMidProbeWithinItsDeadlineAndLeavesTheRecordForTheNextStart) {
    discoverKR5();
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->answerer = [](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        return alert.title == kFinalWarning ? std::optional(kSecondButton) : std::nullopt;
    };
    printer->updateFirmware();
    ASSERT_TRUE(waitFor([&] { return faults->framesOf(sim::PrinterCommand::flashRewrite) > 0; }));
    sim::BusSettings slow = bus->settings();
    slow.transferLatency = kAnHour;
    bus->setSettings(slow);
    // Back in its update mode, and being asked where it stands.
    ASSERT_TRUE(waitFor([&] {
        return simulated->printer->state().updateMode && simulated->device->isAttached() &&
               controller->attachInProgress();
    }));
    const auto other = attach(kr5Configuration(QStringLiteral("K5000002")));

    const auto threadsBefore = platform::DispatchQueue::workerThreadCount();
    ASSERT_GT(threadsBefore, 0U);
    EXPECT_TRUE(endPrinterWork(*controller));
    EXPECT_EQ(platform::DispatchQueue::workerThreadCount(), 0U);

    // Nothing posted before the end runs after it: the first block to run is
    // one posted now.
    const auto startedAtEnd = platform::DispatchQueue::startedBlockCount();
    bool markerRan = false;
    platform::DispatchQueue::main()->async([&markerRan] { markerRan = true; });
    ASSERT_TRUE(waitFor([&] { return markerRan; }));
    EXPECT_EQ(platform::DispatchQueue::startedBlockCount(), startedAtEnd + 1);

    // The record is as the end left it: the attempt open, its lock given back.
    const auto attempts = history::UpdateHistory::shared()->attempts();
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_FALSE(attempts.front().result.has_value());
    EXPECT_FALSE(PrinterUpdate::of(printer->keyUSBdevice())->running());

    // The next start, a new process with nothing in memory, finds the update
    // unfinished and asks to carry it on.
    TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(), printer->keyUSBdevice());
    // The other one, which answers nothing, has served.
    other->unplug();
    bus->setSettings(sim::BusSettings{});
    if (!simulated->device->isAttached()) {
        simulated->device->plugBack();
    }
    controller = TBPrinters::create();
    controller->getPrintingDevices();
    EXPECT_TRUE(waitFor([&] {
        return alertTitled(QStringLiteral("An update of this printer did not finish")).has_value();
    })) << alertTitles().join('|').toStdString();
}

// An interface the program still holds at its end goes back to the system's
// printer driver (usblp on Linux), which the kernel does not rebind by itself.
TEST_F(EndOfWork, GivesBackAnInterfaceStillHeld) {
    const struct {
        const char* holder;
        std::function<void(TBUSBPrinterTVK&)> hold;
    } cases[] = {
        {"the user's hold", [](TBUSBPrinterTVK& printer) { printer.setIsOwned(1); }},
        {"a query cut off in its transfer",
         [this](TBUSBPrinterTVK& printer) {
             sim::BusSettings slow = bus->settings();
             slow.transferLatency = kAnHour;
             bus->setSettings(slow);
             printer.getPrinterStatus(nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        bus->setSettings(sim::BusSettings{});
        discoverKR5();
        const auto printer = listed();
        ASSERT_TRUE(printer);
        c.hold(*printer);
        ASSERT_TRUE(waitFor([&] { return simulated->device->applicationHolds(); }));
        EXPECT_TRUE(endPrinterWork(*controller));
        EXPECT_FALSE(simulated->device->applicationHolds());
        simulated->device->unplug();
    }
}
