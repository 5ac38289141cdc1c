// The device layer on the real backend: discovery makes printers from
// emulated devices through libusb, with the simulated MV-KR5 answering the
// family's protocol behind the emulated device.

#include <algorithm>
#include <atomic>
#include <memory>

#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "LibusbTest.h"
#include "UsbIds.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"
#include "sim/printer/SimulatedPrinter.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnExclusiveAccess;

class PrinterOnLibusb : public LibusbTest {
  protected:
    void TearDown() override {
        platform::setSystemLogObserver({});
        if (controller) {
            controller->prepareForTermination();
            drainMainQueue();
            controller.reset();
        }
        platform::usb::setSharedRegistry(nullptr);
        LibusbTest::TearDown();
    }

    // An MV-KR5 with the simulated printer behind it, plugged in at 3-2 unless
    // told; one that does not answer GET_DEVICE_ID answers it with nothing.
    std::shared_ptr<EmulatedUsbDevice> plugInPrinter(bool answersDeviceID = true,
                                                     UsbPort port = {3, {2}}) {
        printer = sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5"));
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(QStringLiteral("MV-KR5"), QString());
        configuration.identity.serialNumber = printer->usbSerialNumber();
        if (!answersDeviceID) {
            configuration.rawDeviceIdReply = QByteArray();
        }
        return plugIn(std::move(port), configuration, printer);
    }

    void discover() {
        startRegistry();
        platform::usb::setSharedRegistry(registry);
        controller = TBPrinters::create();
        // The registry's and the controller's own queues are counted in.
        baselineThreads = platform::DispatchQueue::workerThreadCount();
        controller->getPrintingDevices();
    }

    // Once the printers left: an empty list, no printer thread and no handle
    // held to any device.
    void expectNothingLeft() {
        EXPECT_TRUE(waitFor([&] {
            return controller->printers().empty() && !controller->attachInProgress() &&
                   platform::DispatchQueue::workerThreadCount() <= baselineThreads &&
                   std::all_of(devices.begin(), devices.end(),
                               [](const auto& device) { return device->clientHandleCount() == 0; });
        })) << platform::DispatchQueue::workerThreadCount()
            << " threads of " << baselineThreads;
    }

    // The key of the MV-KR5 at location.
    static QString keyAt(std::uint32_t location) {
        return QString::asprintf("%04X%04X%08X", usbids::kVendor, usbids::kProductMVKR5, location);
    }

    // Only the printer with key is listed, and its attach and probe are done.
    bool onlyProbed(const QString& key) const {
        const auto printers = controller->printers();
        if (printers.size() != 1 || controller->attachInProgress()) {
            return false;
        }
        const auto& listed = printers.front();
        return listed->keyUSBdevice() == key && listed->firmwareVersion() &&
               listed->printerSerialNumber() && listed->isOwned() == 0;
    }

    // The listed printer once its information probe has run.
    std::shared_ptr<TBUSBPrinterTVK> probedPrinter() {
        std::shared_ptr<TBUSBPrinterTVK> listed;
        EXPECT_TRUE(waitFor([&] {
            const auto printers = controller->printers();
            listed = printers.size() == 1
                         ? std::dynamic_pointer_cast<TBUSBPrinterTVK>(printers.front())
                         : nullptr;
            return listed && listed->printerSerialNumber().has_value();
        }));
        if (listed) {
            settle(*listed);
        }
        return listed;
    }

    // Both probes of the attach chain blocks through the printer's queue and
    // the main queue; they are over once a few rounds through both brought
    // the printer no new frame and left the interface closed.
    void settle(TBUSBPrinter& device) {
        std::size_t frames = 0;
        int quietRounds = 0;
        for (int round = 0; round < 500 && quietRounds < 3; ++round) {
            drain(device);
            drainMainQueue();
            const std::size_t now = printer->receivedFrames().size();
            quietRounds = now == frames && device.isOwned() == 0 ? quietRounds + 1 : 0;
            frames = now;
        }
        EXPECT_EQ(quietRounds, 3);
    }

    // Runs the main queue until the printer's queue has run what it holds.
    static void drain(TBUSBPrinter& device) {
        std::atomic<bool> done = false;
        device.printerCommandQueue()->async([&done] { done = true; });
        EXPECT_TRUE(waitFor([&done] { return done.load(); }));
    }

    std::shared_ptr<sim::SimulatedPrinter> printer;
    std::shared_ptr<TBPrinters> controller;
    std::size_t baselineThreads = 0;
};

TEST_F(PrinterOnLibusb, DiscoveryReadsTheDeviceIdAndStringsAndProbesThePrinter) {
    const auto device = plugInPrinter();
    discover();
    const auto listed = probedPrinter();
    ASSERT_TRUE(listed);

    EXPECT_EQ(listed->manufacturer(), QStringLiteral("TVK"));
    EXPECT_EQ(listed->model(), QStringLiteral("MV-KR5"));
    EXPECT_EQ(listed->vendorUSB(), QStringLiteral("TVK"));
    EXPECT_EQ(listed->productUSB(), QStringLiteral("MV-KR5"));
    EXPECT_EQ(listed->serialNumberUSB(), printer->usbSerialNumber());
    EXPECT_EQ(listed->raw1284DeviceID(),
              QString::fromUtf8(sim::modelIdentity(QStringLiteral("MV-KR5"), {})->deviceId));
    EXPECT_EQ(listed->keyUSBdevice(), keyAt(0x03200000U));

    const sim::PrinterState state = printer->state();
    EXPECT_EQ(listed->firmwareVersion(), state.firmwareVersion);
    EXPECT_EQ(listed->printerSerialNumber(), state.serialNumber);
    EXPECT_TRUE(listed->lifetimeCounter().has_value());
    EXPECT_FALSE(printer->receivedFrames().empty());
    // Every open of the attach was closed again, and the kernel's printer
    // driver, which the probe took the interface from, has it back.
    EXPECT_EQ(listed->isOwned(), 0);
    EXPECT_FALSE(listed->isInterfaceOpen());
    EXPECT_TRUE(device->kernelDriverBound());
}

TEST_F(PrinterOnLibusb, OpenRefusedWhileAnotherProcessHoldsResumesWhenItLetsGo) {
    const auto device = plugInPrinter();
    discover();
    const auto listed = probedPrinter();
    ASSERT_TRUE(listed);

    device->anotherProcessClaims();
    std::atomic<IOReturn> opened = 0;
    std::atomic<bool> answered = false;
    listed->openInterface([&](IOReturn result) {
        opened = result;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered.load(); }));
    EXPECT_EQ(opened, kIOReturnExclusiveAccess);
    EXPECT_EQ(listed->isOwned(), -1);
    EXPECT_TRUE(listed->willOpenInterface());
    EXPECT_EQ(listed->printerStatus(), QStringLiteral("In use by other application"));

    device->anotherProcessReleases();
    EXPECT_TRUE(waitFor([&] { return listed->isInterfaceOpen(); }));
    EXPECT_EQ(listed->isOwned(), 1);
}

TEST_F(PrinterOnLibusb, PrinterThatReturnsAtTheSamePortKeepsItsKeyAndInformation) {
    const auto device = plugInPrinter();
    discover();
    const auto before = probedPrinter();
    ASSERT_TRUE(before);
    const QString key = before->keyUSBdevice();

    device->unplug();
    ASSERT_TRUE(waitFor([&] { return controller->printers().empty(); }));
    EXPECT_EQ(TBUSBPrinter::deviceInfoForKey(key), before->deviceInfoDict());

    device->plugBack();
    const auto after = probedPrinter();
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_NE(after->deviceObject(), before->deviceObject());
    EXPECT_EQ(after->keyUSBdevice(), key);
    EXPECT_EQ(after->firmwareVersion(), before->firmwareVersion());
}

TEST_F(PrinterOnLibusb, APrinterWithoutADeviceIDIsNotListedAndLeavesNothing) {
    const auto device = plugInPrinter(false);
    discover();
    ASSERT_TRUE(waitFor([&] { return !controller->attachInProgress(); }));
    EXPECT_TRUE(controller->printers().empty());

    device->unplug();
    expectNothingLeft();
}

TEST_F(PrinterOnLibusb, APrinterLeavingAsItsDeviceIDIsReadLeavesNothing) {
    const auto device = plugInPrinter();
    discover();
    ASSERT_TRUE(probedPrinter());
    device->unplug();
    expectNothingLeft();

    // Back, and gone again while it is being attached.
    std::atomic<bool> unplugging = false;
    platform::setSystemLogObserver([&](const QString& line) {
        if (line.startsWith(QStringLiteral("Found a ")) && !unplugging.exchange(true)) {
            platform::DispatchQueue::main()->async([device] { device->unplug(); });
        }
    });
    device->plugBack();
    EXPECT_TRUE(waitFor([&] { return unplugging.load() && !device->isAttached(); }));
    platform::setSystemLogObserver({});
    expectNothingLeft();
}

TEST_F(PrinterOnLibusb, APrinterLeavingDuringTheStartUpPassIsNotListed) {
    // Either printer leaves while a product string is being read: the second
    // at the first such line, the first at the second one.
    for (const bool firstLeaves : {false, true}) {
        SCOPED_TRACE(firstLeaves ? "the first leaves" : "the second leaves");
        const auto first = plugInPrinter(true, {3, {2}});
        const auto second = plugInPrinter(true, {3, {3}});
        const auto leaving = firstLeaves ? first : second;
        const auto staying = firstLeaves ? second : first;
        const QString stayingKey = keyAt(firstLeaves ? 0x03300000U : 0x03200000U);
        platform::setSystemLogObserver(
            [leaving, at = firstLeaves ? 2 : 1,
             lines = std::make_shared<std::atomic<int>>(0)](const QString& line) {
                if (line.startsWith(QStringLiteral("got USB product:")) && ++*lines == at) {
                    leaving->unplug();
                }
            });
        discover();

        ASSERT_TRUE(waitFor([&] { return onlyProbed(stayingKey); }));
        platform::setSystemLogObserver({});
        EXPECT_FALSE(leaving->isAttached());
        EXPECT_TRUE(waitFor([&] { return leaving->clientHandleCount() == 0; }));

        staying->unplug();
        expectNothingLeft();
        TearDown();
        SetUp();
    }
}

// What the checks of open handles rest on.
TEST_F(PrinterOnLibusb, AnOpenHandleIsCountedUntilItIsClosed) {
    const auto emulated = plugInPrinter();
    startRegistry();
    const auto device = deviceOf(*interfaceOf(thePrinter()));
    ASSERT_TRUE(device);
    EXPECT_EQ(emulated->clientHandleCount(), 0);
    ASSERT_EQ(device->usbDeviceOpen(), platform::usb::kIOReturnSuccess);
    EXPECT_EQ(emulated->clientHandleCount(), 1);
    EXPECT_EQ(device->usbDeviceClose(), platform::usb::kIOReturnSuccess);
    EXPECT_EQ(emulated->clientHandleCount(), 0);
}

TEST_F(PrinterOnLibusb, ADeviceClosedAfterItLeftLetsItsHandleGo) {
    const auto emulated = plugInPrinter();
    startRegistry();
    const auto device = deviceOf(*interfaceOf(thePrinter()));
    ASSERT_TRUE(device);
    ASSERT_EQ(device->usbDeviceOpen(), platform::usb::kIOReturnSuccess);
    emulated->unplug();
    ASSERT_TRUE(receivedEvents(1));  // its departure
    EXPECT_EQ(device->usbDeviceClose(), platform::usb::kIOReturnNoDevice);
    EXPECT_EQ(emulated->clientHandleCount(), 0);
}

}  // namespace
}  // namespace libusbtest
