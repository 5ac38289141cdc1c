#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "EmulatedUsbDevice.h"
#include "UmockdevTestbed.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/usb/libusb/LibusbRegistry.h"
#include "sim/ModelIdentities.h"

namespace libusbtest {

using namespace std::chrono_literals;
using platform::usb::IOMessage;
using platform::usb::IOReturn;
using platform::usb::Service;

inline constexpr platform::usb::UsbRegistry::InterfaceMatch kPrinterMatch{7, 1};

// One notification as a subscriber saw it, in the order they came.
struct Event {
    enum Kind { matched, terminated, interest };
    Kind kind = matched;
    Service service = 0;
    IOMessage message = 0;

    bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& event, std::ostream* out) {
    static const char* const kNames[] = {"matched", "terminated", "interest"};
    *out << kNames[event.kind] << " 0x" << std::hex << event.service;
    if (event.kind == Event::interest) {
        *out << " message 0x" << event.message;
    }
}

// A device function whose behaviour each test scripts.
struct ScriptedFunction : sim::DeviceFunction {
    std::function<void(const QByteArray&, sim::DeviceHost&)> onReceive;
    std::atomic<int> resets = 0;

    void receivedFromHost(const QByteArray& bytes, sim::DeviceHost& host) override {
        if (onReceive) {
            onReceive(bytes, host);
        }
    }
    void wasReset(sim::DeviceHost&) override { ++resets; }
};

inline sim::DeviceConfiguration printerConfiguration(const QString& serialNumber = "K5000001") {
    sim::DeviceConfiguration configuration;
    configuration.identity = *sim::modelIdentity(QStringLiteral("MV-KR5"), serialNumber);
    return configuration;
}

// Emulated devices on the umockdev testbed and the libusb registry over them,
// with quick claim retries; notifications are recorded as events. Skips when
// the process does not run under umockdev's preload.
class LibusbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UmockdevTestbed::active()) {
            GTEST_SKIP()
                << "needs umockdev's preload: run it through umockdev-wrapper, as ctest does";
        }
        // Before libusb starts, or it watches the machine's devices instead.
        UmockdevTestbed::instance();
    }
    void TearDown() override {
        // No work of this test's printers outlives it.
        EXPECT_TRUE(platform::DispatchQueue::endAll(std::chrono::seconds(10)));
        subscriptions.clear();
        registry.reset();
        unplugAll();
    }

    // Devices below a hub leave before it, as they would.
    void unplugAll() {
        while (!devices.empty()) {
            devices.pop_back();
        }
    }

    std::shared_ptr<EmulatedUsbDevice> plugIn(
        UsbPort port, sim::DeviceConfiguration configuration = printerConfiguration(),
        std::shared_ptr<sim::DeviceFunction> function = nullptr) {
        return devices.emplace_back(EmulatedUsbDevice::plugIn(
            std::move(port), std::move(configuration), std::move(function)));
    }

    // The registry, with the devices plugged in so far already present.
    void startRegistry() {
        platform::usb::libusb::LibusbSettings settings;
        settings.claimRetryInterval = 20ms;
        QString failure;
        registry = platform::usb::libusb::LibusbRegistry::create(failure, settings);
        if (!registry) {
            throw std::runtime_error("no libusb registry: " + failure.toStdString());
        }
    }

    // Registers for printer interfaces and answers those present.
    std::vector<Service> watchPrinters() {
        auto registration =
            registry->addInterfaceMatchedNotification(kPrinterMatch, recorder(Event::matched));
        subscriptions.push_back(std::move(registration.subscription));
        subscriptions.push_back(registry->addInterfaceTerminatedNotification(
            kPrinterMatch, recorder(Event::terminated)));
        return registration.present;
    }

    platform::usb::UsbRegistry::ServicesCallback recorder(Event::Kind kind) {
        return [this, kind](const std::vector<Service>& services) {
            for (const Service service : services) {
                events.push_back({kind, service, 0});
            }
        };
    }

    void watchInterest(Service service) {
        platform::Subscription subscription;
        EXPECT_EQ(registry->addInterestNotification(
                      service,
                      [this](Service from, IOMessage message, std::uintptr_t) {
                          events.push_back({Event::interest, from, message});
                      },
                      subscription),
                  platform::usb::kIOReturnSuccess);
        subscriptions.push_back(std::move(subscription));
    }

    std::shared_ptr<platform::usb::UsbInterface> interfaceOf(Service service) {
        std::shared_ptr<platform::usb::UsbInterface> handle;
        EXPECT_EQ(registry->createInterfaceInterface(service, handle),
                  platform::usb::kIOReturnSuccess);
        return handle;
    }

    std::shared_ptr<platform::usb::UsbDevice> deviceOf(platform::usb::UsbInterface& interface) {
        Service service = 0;
        EXPECT_EQ(interface.getDevice(service), platform::usb::kIOReturnSuccess);
        std::shared_ptr<platform::usb::UsbDevice> handle;
        EXPECT_EQ(registry->createDeviceInterface(service, handle),
                  platform::usb::kIOReturnSuccess);
        return handle;
    }

    // The one printer interface present now.
    Service thePrinter() {
        const auto present = watchPrinters();
        EXPECT_EQ(present.size(), 1U);
        return present.empty() ? 0 : present.front();
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::runMainQueueUntil(condition, 10s);
    }
    bool receivedEvents(std::size_t count) {
        return waitFor([&] { return events.size() >= count; });
    }
    // Runs the main queue until what was posted to it so far has run.
    static void drainMainQueue() {
        bool ran = false;
        platform::DispatchQueue::main()->async([&ran] { ran = true; });
        waitFor([&ran] { return ran; });
    }

    std::vector<std::shared_ptr<EmulatedUsbDevice>> devices;
    std::shared_ptr<platform::usb::libusb::LibusbRegistry> registry;
    std::vector<platform::Subscription> subscriptions;
    std::vector<Event> events;
};

}  // namespace libusbtest
