#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"
#include "sim/ModelIdentities.h"
#include "sim/SimulatedUsbBus.h"
#include "tests/common/FreshUpdateHistory.h"

using namespace std::chrono_literals;

// The system log lines written while it lives.
class LogCapture {
  public:
    LogCapture() {
        platform::setSystemLogObserver([this](const QString& message) {
            std::lock_guard lock(_mutex);
            _lines.append(message);
        });
    }
    ~LogCapture() { platform::setSystemLogObserver({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A list of its own rather than a shared one: the writer's thread would
    // tell whether to copy before appending by a relaxed read of the share
    // count, which orders nothing against this reader.
    QStringList lines() const {
        std::lock_guard lock(_mutex);
        return {_lines.cbegin(), _lines.cend()};
    }
    qsizetype count(const QString& line) const { return lines().count(line); }
    bool contains(const QString& line) const { return count(line) > 0; }
    void clear() {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

  private:
    mutable std::mutex _mutex;
    QStringList _lines;
};

// A printer-family object without the attach probe, so the device layer's
// tests see only the traffic they cause themselves.
class DeviceLayerPrinter : public TBUSBPrinterTVK {
  public:
    explicit DeviceLayerPrinter(CreationKey key) : TBUSBPrinterTVK(key) {}
    void probeAtInit() override {}
};

// A simulated bus installed as the shared registry, with quick time-outs, and
// printers made on it as discovery makes them.
class SimulatedPrinterFixture : public ::testing::Test {
  protected:
    using Printer = DeviceLayerPrinter;

    void SetUp() override {
        platform::usb::setSharedRegistry(bus);
        useFreshUpdateHistory();
    }
    void TearDown() override {
        // No work of this test's printers outlives it.
        EXPECT_TRUE(platform::DispatchQueue::endAll(std::chrono::seconds(10)));
        platform::usb::setSharedRegistry(nullptr);
    }

    static sim::DeviceConfiguration kr5Configuration(const QString& serialNumber = "K5000001") {
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(QStringLiteral("MV-KR5"), serialNumber);
        return configuration;
    }

    std::shared_ptr<sim::SimulatedDevice> attach(
        const sim::DeviceConfiguration& configuration = kr5Configuration()) {
        auto device = bus->attach(configuration);
        forgetSavedInformation(*device);
        return device;
    }

    static QString keyOf(const sim::SimulatedDevice& device) {
        const sim::DeviceIdentity identity = device.identity();
        return QString::asprintf("%.4X%.4X%.8X", identity.vendorId, identity.productId,
                                 device.locationId());
    }

    // The device-info store lives as long as the process, and each test's bus
    // uses the same locations: what an earlier test's printer saved (an update
    // in progress among it) must not reach this test's printer.
    static void forgetSavedInformation(const sim::SimulatedDevice& device) {
        TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(), keyOf(device));
    }

    std::shared_ptr<platform::usb::UsbInterface> interfaceOf(const sim::SimulatedDevice& device) {
        std::shared_ptr<platform::usb::UsbInterface> handle;
        EXPECT_EQ(bus->createInterfaceInterface(device.interfaceService(), handle), 0);
        return handle;
    }

    // Runs the creation sequence and waits for the attach-time open and close.
    template <class Kind = Printer>
    std::shared_ptr<Kind> createPrinter(const sim::SimulatedDevice& device) {
        return createPrinter<Kind>(device, interfaceOf(device));
    }
    // The same through an interface of the test's own that stands for the device's.
    template <class Kind = Printer>
    std::shared_ptr<Kind> createPrinter(
        const sim::SimulatedDevice& device,
        const std::shared_ptr<platform::usb::UsbInterface>& interface) {
        auto printer =
            TBUSBPrinter::createWithInterfaceInterface<Kind>(interface, device.interfaceService());
        if (printer && printer->printerCommandQueue()) {
            EXPECT_TRUE(waitFor([&] {
                return printer->deviceObject() != 0 &&
                       printer->state() == TBUSBPrinter::kStateClosed && printer->isOwned() == 0;
            }));
            settleMessages(*printer);
        }
        return printer;
    }

    // Runs the main queue until the printer's queue has run every block posted so far.
    static void drain(TBUSBPrinter& printer) {
        std::atomic<bool> done = false;
        printer.printerCommandQueue()->async([&done] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
    }

    // Lets the interest messages of the opens and closes so far be handled:
    // they pass through the printer's queue on their way to the main queue.
    static void settleMessages(TBUSBPrinter& printer) {
        for (int round = 0; round < 2; ++round) {
            drain(printer);
            std::atomic<bool> ran = false;
            platform::DispatchQueue::main()->async([&ran] { ran = true; });
            EXPECT_TRUE(waitFor([&] { return ran.load(); }));
        }
    }

    // Runs block on the printer's queue and the main queue until it has ended.
    static void runOnCommandQueue(TBUSBPrinter& printer, const std::function<void()>& block) {
        std::atomic<bool> done = false;
        printer.printerCommandQueue()->async([&] {
            block();
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::runMainQueueUntil(condition, 10s);
    }

    // Opens the interface through the command queue and answers the open's result.
    static platform::usb::IOReturn open(TBUSBPrinter& printer) {
        std::atomic<bool> done = false;
        std::atomic<platform::usb::IOReturn> result = 0;
        printer.openInterface([&](platform::usb::IOReturn code) {
            result = code;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }));
        return result;
    }

    static QString describe(const TBUSBPrinter& printer) {
        return QString::fromUtf8(printer.descriptionUTF8());
    }

    LogCapture log;
    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(sim::BusSettings{.transferWaitCap = 20ms});
};
