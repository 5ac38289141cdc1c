// Printers that arrive and leave at awkward moments, through the real
// discovery on a simulated bus whose transfers take time: nothing of a
// departed printer stays behind, and no bulk transfer runs on the main thread.

#include <gtest/gtest.h>

#include "Classes/TBPrinters.h"
#include "SimulatedPrinterFixture.h"
#include "sim/printer/SimulatedPrinter.h"

using platform::DispatchQueue;
using sim::TransferKind;

namespace {

// Runs the real controller, `TBPrinters`, against a simulated bus that is installed as the shared
// USB registry. Each test plugs in simulated MV-KR5 printers, starts discovery with
// `getPrintingDevices`, and often hooks the system log to unplug a device at a chosen moment. It
// then checks the end state: no listed printer, no extra worker thread, no device handle held, and
// no bulk transfer counted on the main thread.
class PrintersComingAndGoing : public ::testing::Test {
  protected:
    void SetUp() override {
        // The bus must be the shared registry before the controller is created, so that discovery
        // enumerates it.
        platform::usb::setSharedRegistry(bus);
        controller = TBPrinters::create();
        // The controller's own attach queue is counted in.
        baselineThreads = DispatchQueue::workerThreadCount();
    }
    void TearDown() override {
        // The observer is cleared first, so lines written while the controller terminates reach no
        // test's observer and its captured device.
        platform::setSystemLogObserver({});
        controller->prepareForTermination();
        controller.reset();
        platform::usb::setSharedRegistry(nullptr);
    }

    // An answering MV-KR5, or one that answers GET_DEVICE_ID with nothing.
    std::shared_ptr<sim::SimulatedDevice> plugIn(const QString& serialNumber,
                                                 bool answersDeviceID = true) {
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(QStringLiteral("MV-KR5"), serialNumber);
        if (!answersDeviceID) {
            // An empty raw device ID reply, which the attach logs as "no device ID from ".
            configuration.rawDeviceIdReply = QByteArray();
        }
        auto device =
            bus->attach(configuration, sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5")));
        // Kept so that `expectNothingLeft` and the main-thread transfer checks cover every device
        // plugged in.
        devices.push_back(device);
        return device;
    }

    // Unplugs device from the thread that writes the first log line starting with prefix.
    void unplugOnLogLine(const QString& prefix, std::shared_ptr<sim::SimulatedDevice> device) {
        // The observer runs on whichever thread writes the line, so the unplug happens right in
        // the middle of that thread's work.
        platform::setSystemLogObserver(
            [prefix, device,
             done = std::make_shared<std::atomic<bool>>(false)](const QString& line) {
                // The shared flag makes the unplug happen at most once, even if the prefix shows
                // up again or on another thread at the same time.
                if (line.startsWith(prefix) && !done->exchange(true)) {
                    device->unplug();
                }
            });
    }

    // Counts, as they are written, the log lines starting with each prefix.
    // Counted on the writing thread: no text crosses threads.
    using LineCounts = std::shared_ptr<std::vector<std::atomic<int>>>;
    static LineCounts countLogLines(const QStringList& prefixes) {
        // The counts are atomic because log writers on worker threads increment them while the
        // test reads them on the main thread. The `shared_ptr` lets the observer and the test
        // share them.
        auto counts = std::make_shared<std::vector<std::atomic<int>>>(prefixes.size());
        platform::setSystemLogObserver([prefixes, counts](const QString& line) {
            for (qsizetype at = 0; at < prefixes.size(); ++at) {
                // A line can count under more than one prefix if the prefixes overlap.
                if (line.startsWith(prefixes[at])) {
                    ++(*counts)[static_cast<std::size_t>(at)];
                }
            }
        });
        return counts;
    }

    QStringList listedSerialNumbers() const {
        QStringList serials;
        for (const auto& printer : controller->printers()) {
            // A printer without a USB serial number lists as an empty string, so the comparison of
            // lists still works.
            serials.append(printer->serialNumberUSB().value_or(QString()));
        }
        return serials;
    }

    // Listed and probed: the attach decision and its information probe are done.
    bool probed(const QStringList& serials) const {
        // The list must match in content and order, and no attach may still be deciding.
        if (listedSerialNumbers() != serials || controller->attachInProgress()) {
            return false;
        }
        for (const auto& printer : controller->printers()) {
            // Each probe fills in the firmware version and the printer serial number. An
            // `isOwned()` of 0 means nobody holds the printer.
            if (!printer->firmwareVersion() || !printer->printerSerialNumber() ||
                printer->isOwned() != 0) {
                return false;
            }
        }
        return true;
    }

    // The end state once every printer has left: an empty list, no printer
    // thread and no handle held to any device.
    void expectNothingLeft() {
        const auto nothingLeft = [&] {
            if (!controller->printers().empty() || controller->attachInProgress() ||
                DispatchQueue::workerThreadCount() > baselineThreads) {
                return false;
            }
            return std::all_of(devices.begin(), devices.end(),
                               [](const auto& device) { return device->clientHandleCount() == 0; });
        };
        // On failure, the message shows what was still listed and how many threads there were.
        EXPECT_TRUE(waitFor(nothingLeft))
            << "listed: " << listedSerialNumbers().join(' ').toStdString()
            << "; threads: " << DispatchQueue::workerThreadCount() << " of " << baselineThreads;
    }

    void expectNoBulkTransferOnTheMainThread() {
        for (const auto& device : devices) {
            // Checked for both directions, since an attach or a probe could read or write.
            EXPECT_EQ(device->transfersOnMainThread(TransferKind::bulkOut), 0);
            EXPECT_EQ(device->transfersOnMainThread(TransferKind::bulkIn), 0);
        }
    }

    static bool waitFor(const std::function<bool()>& condition) {
        // Runs the main queue while waiting, so work the controller posts there can move forward.
        // 20s is a generous limit for jittered transfers.
        return platform::runMainQueueUntil(condition, 20s);
    }

    // Every transfer takes a little, and a different little each time.
    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(sim::BusSettings{.reEnumerationAbsence = 5ms,
                                                                .transferWaitCap = 50ms,
                                                                .transferLatency = 200us,
                                                                .transferJitter = 800us});
    std::shared_ptr<TBPrinters> controller;
    std::vector<std::shared_ptr<sim::SimulatedDevice>> devices;
    // Zero until `SetUp` measures it.
    std::size_t baselineThreads = 0;
};

}  // namespace

TEST_F(PrintersComingAndGoing, APrinterWithoutADeviceIDIsNotListedAndLeavesNothing) {
    const auto leftOut = countLogLines({QStringLiteral("no device ID from ")});
    const auto device = plugIn(QStringLiteral("K5000001"), false);
    controller->getPrintingDevices();
    // The attach ends without listing the device, so the wait is for the attach to be idle, not
    // for a list.
    ASSERT_TRUE(waitFor([&] { return !controller->attachInProgress(); }));
    EXPECT_TRUE(controller->printers().empty());
    // The attach took the no-device-ID path exactly once.
    EXPECT_EQ(leftOut->at(0), 1);

    // A device that was never listed must still have all its handles closed.
    device->unplug();
    expectNothingLeft();
    expectNoBulkTransferOnTheMainThread();
    // Control transfers are checked too, since here only the attach touched the device.
    EXPECT_EQ(device->transfersOnMainThread(TransferKind::control), 0);
}

TEST_F(PrintersComingAndGoing, APrinterLeavingDuringTheStartUpPassIsNotListed) {
    // Either printer leaves while the other one's strings are being read.
    for (const bool firstLeaves : {false, true}) {
        SCOPED_TRACE(firstLeaves ? "the first leaves" : "the second leaves");
        const auto first = plugIn(QStringLiteral("A0000001"));
        const auto second = plugIn(QStringLiteral("B0000002"));
        const auto leaving = firstLeaves ? first : second;
        const auto staying = firstLeaves ? second : first;
        const QString stayingSerial =
            firstLeaves ? QStringLiteral("B0000002") : QStringLiteral("A0000001");
        // When the second device leaves, the first product line is enough, because the first
        // device's strings are read first.
        if (!firstLeaves) {
            unplugOnLogLine(QStringLiteral("got USB product:"), leaving);
        } else {
            // The second printer's product line, after the first one's.
            platform::setSystemLogObserver(
                [leaving, lines = std::make_shared<std::atomic<int>>(0)](const QString& line) {
                    // The second "got USB product:" line belongs to the second device, so the
                    // first device leaves while the other's strings are being read.
                    if (line.startsWith(QStringLiteral("got USB product:")) && ++*lines == 2) {
                        leaving->unplug();
                    }
                });
        }
        controller->getPrintingDevices();

        // The staying printer alone must end up listed and fully probed.
        ASSERT_TRUE(waitFor([&] { return probed({stayingSerial}); }))
            << listedSerialNumbers().join(' ').toStdString();
        EXPECT_FALSE(leaving->isAttached());
        // The controller lets go of its handle to the departed device, even though it was never
        // listed.
        EXPECT_TRUE(waitFor([&] { return leaving->clientHandleCount() == 0; }));

        staying->unplug();
        expectNothingLeft();
        expectNoBulkTransferOnTheMainThread();
        // Each round restarts with a fresh controller and no devices, so the second round does not
        // see the first round's printers or threads.
        TearDown();
        devices.clear();
        SetUp();
    }
}

TEST_F(PrintersComingAndGoing, APrinterLeavingAsItsDeviceIDIsReadLeavesNothing) {
    for (const bool presentAtStart : {true, false}) {
        // This covers the printer found by the initial enumeration and the printer that arrives
        // after discovery has started.
        SCOPED_TRACE(presentAtStart ? "present at start" : "plugged in later");
        std::shared_ptr<sim::SimulatedDevice> device;
        if (presentAtStart) {
            device = plugIn(QStringLiteral("K5000001"));
            // "Found a " is logged as the device is found, so the unplug lands while its device ID
            // is being read.
            unplugOnLogLine(QStringLiteral("Found a "), device);
            controller->getPrintingDevices();
        } else {
            controller->getPrintingDevices();
            device = plugIn(QStringLiteral("K5000002"));
            unplugOnLogLine(QStringLiteral("Found a "), device);
        }
        ASSERT_TRUE(waitFor([&] { return !device->isAttached(); }));
        expectNothingLeft();
        expectNoBulkTransferOnTheMainThread();
        TearDown();
        devices.clear();
        SetUp();
    }
}

TEST_F(PrintersComingAndGoing, UnpluggingDuringAWriteOrAControlRequestLeavesNothing) {
    for (const TransferKind kind : {TransferKind::bulkOut, TransferKind::control}) {
        SCOPED_TRACE(kind == TransferKind::bulkOut ? "write" : "control request");
        // Discovery starts before the plug-in, so the device arrives as a new arrival.
        controller->getPrintingDevices();
        const auto device = plugIn(QStringLiteral("K5000001"));
        if (kind == TransferKind::bulkOut) {
            // The first write is the attach decision's status request.
            device->unplugDuringNext(kind);
        } else {
            // The vendor string is the last one read: next comes the device ID's request.
            platform::setSystemLogObserver([device, done = std::make_shared<std::atomic<bool>>(
                                                        false)](const QString& line) {
                if (line.startsWith(QStringLiteral("got USB vendor:")) && !done->exchange(true)) {
                    device->unplugDuringNext(TransferKind::control);
                }
            });
        }
        // The unplug ends the transfer it interrupted. The checks after this line confirm that the
        // failed transfer leaves nothing held.
        ASSERT_TRUE(waitFor([&] { return !device->isAttached(); }));
        expectNothingLeft();
        expectNoBulkTransferOnTheMainThread();
        TearDown();
        devices.clear();
        SetUp();
    }
}

TEST_F(PrintersComingAndGoing, NoBulkTransferRunsOnTheMainThread) {
    const auto first = plugIn(QStringLiteral("A0000001"));
    controller->getPrintingDevices();
    const auto second = plugIn(QStringLiteral("B0000002"));
    const QStringList both{QStringLiteral("A0000001"), QStringLiteral("B0000002")};
    // Discovery starts between the two plug-ins, so one printer comes from enumeration and the
    // other from arrival.
    ASSERT_TRUE(waitFor([&] { return probed(both); }));

    // The user's actions, each from the main thread as the window sends them.
    {
        const auto printer = controller->printers().front();
        // `updateInfo`, `setIsOwned` and `hotPlug` are called here on the main thread. Their bulk
        // transfers must still run off it.
        printer->updateInfo();
        printer->setIsOwned(1);
        ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 1; }));
        printer->setIsOwned(0);
        // Letting go runs a new probe, so the wait is also for both printers to be probed again.
        ASSERT_TRUE(waitFor([&] { return printer->isOwned() == 0 && probed(both); }));
    }
    // Re-enumeration gives the device a new interface service, so comparing against the old one
    // shows that the hot plug took place.
    const platform::usb::Service before = second->interfaceService();
    controller->printers().back()->hotPlug();
    ASSERT_TRUE(waitFor([&] {
        const auto printers = controller->printers();
        // The listed printer must have taken the new service as its device object.
        return second->interfaceService() != before && probed(both) &&
               printers.back()->deviceObject() == second->interfaceService();
    }));

    first->unplug();
    second->unplug();
    expectNothingLeft();
    expectNoBulkTransferOnTheMainThread();
    for (const auto& device : devices) {
        // By now this count includes the attach's own control transfers.
        EXPECT_EQ(device->transfersOnMainThread(TransferKind::control), 0) << "attach included";
    }
}

TEST_F(PrintersComingAndGoing, AnInterfaceHandedBackIsProbedAndLetGo) {
    const auto counts = countLogLines(
        {QStringLiteral("printerSerialNumber: "), QStringLiteral("The printer is busy.")});
    const auto probes = [&] { return counts->at(0).load(); };
    const auto device = plugIn(QStringLiteral("K5000001"));
    // Another application holds the device and refuses to give it up, so opening it fails at
    // attach.
    ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
    controller->getPrintingDevices();
    // Refused at attach, then the attach decision's and the listing's probes.
    ASSERT_TRUE(waitFor([&] {
        const auto printers = controller->printers();
        // An `isOwned()` of -1 marks the printer as busy. "The printer is busy." is logged three
        // times: at attach, at the attach decision's probe and at the listing's probe. None of
        // these reaches the serial number read, so `probes()` is still 0.
        return printers.size() == 1 && printers.front()->isOwned() == -1 &&
               printers.front()->willOpenInterface() && counts->at(1) == 3;
    }));
    auto printer = controller->printers().front();
    EXPECT_EQ(probes(), 0);

    // Once the other application lets go, the printer opens it again, reads the serial number
    // once, and then closes so that it holds nothing.
    ASSERT_TRUE(device->anotherApplicationReleases());
    EXPECT_TRUE(waitFor([&] {
        return probes() == 1 && printer->printerStatus() == "Idle" && printer->isOwned() == 0 &&
               !device->applicationHolds() && printer->state() == TBUSBPrinter::kStateClosed &&
               printer->status() == "USB Available";
    })) << printer->printerStatus().value_or("(none)").toStdString()
        << " " << printer->status().value_or("(none)").toStdString();

    // The test's reference is dropped before unplugging, so `expectNothingLeft` can see the
    // printer actually go.
    printer.reset();
    device->unplug();
    expectNothingLeft();
    expectNoBulkTransferOnTheMainThread();
}

TEST_F(PrintersComingAndGoing, TheUSBStatusFollowsTheApplicationsOwnOpensAndCloses) {
    plugIn(QStringLiteral("K5000001"));
    controller->getPrintingDevices();
    ASSERT_TRUE(waitFor([&] { return probed({QStringLiteral("K5000001")}); }));
    const auto printer = controller->printers().front();
    // A printer that is listed but not held reports "USB Available".
    EXPECT_TRUE(waitFor([&] { return printer->status() == "USB Available"; }));

    printer->setIsOwned(1);
    // Taking the hold opens the interface, and the status follows the application's own open.
    EXPECT_TRUE(waitFor([&] { return printer->isOwned() == 1 && printer->status() == "USB Open"; }))
        << printer->status().value_or("(none)").toStdString();
    printer->setIsOwned(0);
    EXPECT_TRUE(waitFor([&] {
        return printer->isOwned() == 0 && printer->status() == "USB Available";
    })) << printer->status().value_or("(none)").toStdString();
}

TEST_F(PrintersComingAndGoing, TheUsersHoldOutlastsTheAttachAndItsProbe) {
    const auto counters = countLogLines({QStringLiteral("lifetime counter value: ")});
    const auto device = plugIn(QStringLiteral("K5000001"));
    controller->getPrintingDevices();
    // As soon as it is listed and shown not held, before its probes have run.
    ASSERT_TRUE(waitFor([&] {
        const auto printers = controller->printers();
        return printers.size() == 1 && printers.front()->isOwned() == 0;
    }));
    auto printer = controller->printers().front();
    printer->setIsOwned(1);

    // Both probes (the attach decision's and the listing's) have read the
    // counter; two rounds through the queue pass the close each posts after it.
    ASSERT_TRUE(waitFor([&] { return counters->at(0) == 2; }));
    // Each probe posts a close after it runs, and each pass through the command queue gets past
    // one of them.
    for (int round = 0; round < 2; ++round) {
        std::atomic<bool> drained = false;
        printer->printerCommandQueue()->async([&drained] { drained = true; });
        ASSERT_TRUE(waitFor([&] { return drained.load(); }));
    }
    // The probes' closes do not end the user's hold: the interface stays open and the device stays
    // held.
    EXPECT_EQ(printer->isOwned(), 1);
    EXPECT_TRUE(printer->isInterfaceOpen());
    EXPECT_TRUE(device->applicationHolds());

    printer->setIsOwned(0);
    // Letting go closes the interface, so the simulated device shows that no application holds it.
    EXPECT_TRUE(waitFor([&] { return printer->isOwned() == 0 && !device->applicationHolds(); }));
    printer.reset();
    device->unplug();
    expectNothingLeft();
}
