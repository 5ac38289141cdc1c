/*
 * Shared scaffolding for tests of a simulated USB bus. The fixture owns a SimulatedUsbBus with
 * short absences and a 20 ms transfer cap, and opens interface and device handles through the bus.
 * It also logs matched, terminated and interest notifications into events, noting whether each ran
 * on the fixture's thread. ScriptedFunction lets each test decide how a device handles bulk data
 * and power-on. The control-request helpers fill a DeviceRequest over a buffer of wLength bytes
 * and keep only the bytes the transfer reports done. Notifications reach events only while the
 * main queue runs, so tests wait with receivedEvents or drainMainQueue before checking the log.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "UsbIds.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "sim/SimulatedUsbBus.h"

namespace simtest {

using namespace std::chrono_literals;
using platform::usb::IOMessage;
using platform::usb::Service;

inline constexpr platform::usb::UsbRegistry::InterfaceMatch kPrinterMatch{7, 1};

// One notification as a subscriber saw it.
struct Event {
    enum Kind { matched, terminated, interest };
    Kind kind = matched;
    Service service = 0;
    IOMessage message = 0;
    bool onMainThread = false;

    // Equality leaves out onMainThread, so expected lists compare only kind, service and message.
    bool operator==(const Event& other) const {
        return kind == other.kind && service == other.service && message == other.message;
    }
};

// gtest calls PrintTo to show an Event in failure messages. kNames is indexed by the enum value,
// so its order must follow Kind.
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
    std::function<void(sim::DeviceHost&)> onPowerOn;
    std::atomic<int> resets = 0;

    // An unset callback drops the bytes, so a test that scripts nothing gets a device that sends
    // nothing back.
    void receivedFromHost(const QByteArray& bytes, sim::DeviceHost& host) override {
        if (onReceive) {
            onReceive(bytes, host);
        }
    }
    void wasReset(sim::DeviceHost&) override { ++resets; }
    void poweredOn(sim::DeviceHost& host) override {
        if (onPowerOn) {
            onPowerOn(host);
        }
    }
};

// The outcome of a control request: its result and the bytes that moved.
struct ControlReply {
    platform::usb::IOReturn result = platform::usb::kIOReturnSuccess;
    QByteArray bytes;
};

inline ControlReply controlRequest(platform::usb::UsbInterface& handle, std::uint8_t bmRequestType,
                                   std::uint8_t bRequest, std::uint16_t wValue,
                                   std::uint16_t wIndex, std::uint16_t wLength) {
    // The buffer is zero-filled and sized to wLength, so pData always has room for the whole data
    // stage.
    QByteArray buffer(wLength, '\0');
    platform::usb::DeviceRequest request;
    request.bmRequestType = bmRequestType;
    request.bRequest = bRequest;
    request.wValue = wValue;
    request.wIndex = wIndex;
    request.wLength = wLength;
    request.pData = buffer.data();
    request.noDataTimeout = 100;
    request.completionTimeout = 100;
    ControlReply reply;
    reply.result = handle.controlRequestTO(request);
    // Only the first wLenDone bytes are kept, so a short transfer gives a short reply rather than
    // trailing zeros.
    reply.bytes = buffer.left(static_cast<qsizetype>(request.wLenDone));
    return reply;
}

inline ControlReply stringDescriptor(platform::usb::UsbInterface& handle, std::uint8_t index,
                                     std::uint16_t wLength = 256) {
    // This is the standard GET_DESCRIPTOR request: type 0x80 is a standard request from device to
    // host, request 6 reads a descriptor, and wIndex 0x0409 is US English. In wValue the high byte
    // 3 selects a string descriptor and the low byte gives its index, so index 2 gives 0x0302.
    return controlRequest(handle, 0x80, 6, static_cast<std::uint16_t>(0x0300 | index), 0x0409,
                          wLength);
}

inline ControlReply deviceIdReply(platform::usb::UsbInterface& handle,
                                  std::uint16_t wLength = 0xFFFF) {
    // 0xA1 is a class request to an interface, from device to host. Request 0 of the USB printer
    // class is GET_DEVICE_ID. The default wLength is the largest a request can hold.
    return controlRequest(handle, 0xA1, 0, 0, 0, wLength);
}

// The text of a string descriptor (UTF-16, least significant byte first).
inline QString textOf(const QByteArray& descriptor) {
    QString text;
    // The loop skips the two header bytes (length and type) and then reads pairs; an odd last byte
    // is dropped. For example, the bytes 04 03 41 00 give "A".
    for (qsizetype at = 2; at + 1 < descriptor.size(); at += 2) {
        text.append(
            QChar(static_cast<char16_t>(static_cast<std::uint8_t>(descriptor[at]) |
                                        static_cast<std::uint8_t>(descriptor[at + 1]) << 8)));
    }
    return text;
}

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (const int value : values) {
        result.append(static_cast<char>(value));
    }
    return result;
}

// A bus whose transfers wait at most 20 ms, a few helpers to reach its
// devices through the registry, and a log of the notifications received.
struct SimulatedBusTest : ::testing::Test {
    static sim::BusSettings quickSettings() {
        sim::BusSettings settings;
        settings.reEnumerationAbsence = 5ms;
        settings.powerCycleAbsence = 5ms;
        settings.transferWaitCap = 20ms;
        return settings;
    }

    static sim::DeviceConfiguration printerConfiguration() {
        sim::DeviceConfiguration configuration;
        configuration.identity.vendorId = usbids::kVendor;
        configuration.identity.productId = usbids::kProductMVKR5;
        configuration.identity.manufacturer = QStringLiteral("Tavikon");
        configuration.identity.product = QStringLiteral("MV-KR5");
        configuration.identity.serialNumber = QStringLiteral("A1");
        configuration.identity.deviceId = "MFG:Tavikon;MDL:MV-KR5;";
        return configuration;
    }

    // EXPECT is used because ASSERT can only be used in void functions. When creation fails, the
    // test goes on with whatever handle the bus left.
    std::shared_ptr<platform::usb::UsbInterface> interfaceOf(const sim::SimulatedDevice& device) {
        std::shared_ptr<platform::usb::UsbInterface> handle;
        EXPECT_EQ(bus->createInterfaceInterface(device.interfaceService(), handle),
                  platform::usb::kIOReturnSuccess);
        return handle;
    }
    std::shared_ptr<platform::usb::UsbInterface> openInterfaceOf(
        const sim::SimulatedDevice& device) {
        auto handle = interfaceOf(device);
        EXPECT_EQ(handle->usbInterfaceOpenSeize(), platform::usb::kIOReturnSuccess);
        return handle;
    }
    std::shared_ptr<platform::usb::UsbDevice> deviceHandleOf(const sim::SimulatedDevice& device) {
        std::shared_ptr<platform::usb::UsbDevice> handle;
        EXPECT_EQ(bus->createDeviceInterface(device.deviceService(), handle),
                  platform::usb::kIOReturnSuccess);
        return handle;
    }

    // The returned callback logs one Event for each service in the batch and tags whether it ran
    // on the thread that built the fixture.
    platform::usb::UsbRegistry::ServicesCallback recorder(Event::Kind kind) {
        return [this, kind](const std::vector<Service>& services) {
            for (const Service service : services) {
                events.push_back({kind, service, 0, std::this_thread::get_id() == mainThread});
            }
        };
    }
    platform::Subscription subscribeToInterest(Service service) {
        platform::Subscription subscription;
        EXPECT_EQ(bus->addInterestNotification(
                      service,
                      [this](Service from, IOMessage message, std::uintptr_t) {
                          // The third callback argument is ignored; only the sender and message
                          // are logged.
                          events.push_back({Event::interest, from, message,
                                            std::this_thread::get_id() == mainThread});
                      },
                      subscription),
                  platform::usb::kIOReturnSuccess);
        return subscription;
    }
    // Runs the main queue until count notifications have arrived.
    bool receivedEvents(std::size_t count) {
        // The 5 s limit stops a missing notification from hanging the test. The result of
        // runMainQueueUntil is passed back to the caller.
        return platform::runMainQueueUntil([&] { return events.size() >= count; }, 5s);
    }
    // Runs the main queue long enough for anything already posted to arrive.
    void drainMainQueue() {
        bool ran = false;
        // A marker block is posted behind anything already queued, and the queue runs until the
        // marker has run.
        platform::DispatchQueue::main()->async([&ran] { ran = true; });
        platform::runMainQueueUntil([&] { return ran; }, 5s);
    }
    // Expected interest events are marked as on the main thread, though operator== does not
    // compare that flag.
    static Event interestEvent(Service service, IOMessage message) {
        return {Event::interest, service, message, true};
    }

    // This is captured when the fixture is built, on the thread that runs the test. recorder and
    // subscribeToInterest compare against it.
    const std::thread::id mainThread = std::this_thread::get_id();
    // gtest builds a new fixture for each test, so every test starts with its own bus.
    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(quickSettings());
    std::vector<Event> events;
};

}  // namespace simtest
