// Transfers that take time, devices that leave in the middle of one, and the
// control transfer size that libusb allows.

#include <future>

#include "SimulatedBusFixture.h"

using namespace simtest;
using platform::usb::kIOReturnBadArgument;
using platform::usb::kIOReturnNoDevice;
using platform::usb::kIOReturnSuccess;
using sim::TransferKind;

namespace {

struct TransferTiming : SimulatedBusTest {
    // Copies the bus settings, changes only the latency and jitter, and stores them back, so the
    // other settings stay as the fixture left them. The jitter defaults to zero.
    void setLatency(std::chrono::microseconds latency, std::chrono::microseconds jitter = {}) {
        auto settings = bus->settings();
        settings.transferLatency = latency;
        settings.transferJitter = jitter;
        bus->setSettings(settings);
    }
    // Writes three bytes to pipe 1. This is the bulk-out transfer that the unplug cases below mark
    // and count.
    static platform::usb::IOReturn write(platform::usb::UsbInterface& handle) {
        return handle.writePipeTO(1, "ESC", 3, 100, 100);
    }
};

}  // namespace

TEST_F(TransferTiming, AnUnplugEndsATransferStillOnTheWire) {
    // Ten minutes of latency keeps both transfers in flight for the whole test, so only the unplug
    // can end them.
    setLatency(10min);
    const auto device = bus->attach(printerConfiguration());
    const auto handle = openInterfaceOf(*device);

    auto written = std::async(std::launch::async, [&] { return write(*handle); });
    auto asked = std::async(std::launch::async, [&] { return deviceIdReply(*handle).result; });
    // A timeout here shows that the write was still pending when the device left, not already
    // done.
    ASSERT_EQ(written.wait_for(20ms), std::future_status::timeout);
    device->unplug();

    EXPECT_EQ(written.get(), kIOReturnNoDevice);
    EXPECT_EQ(asked.get(), kIOReturnNoDevice);
    // A write cut short by the unplug is not recorded as a bulk-out transfer.
    EXPECT_TRUE(device->bulkOutTransfers().empty());
}

TEST_F(TransferTiming, TransfersWithJitterStillCompleteInOrder) {
    // Jitter larger than the latency lets transfer times vary widely. Each round still waits for
    // its echo before the next write.
    setLatency(200us, 500us);
    auto function = std::make_shared<ScriptedFunction>();
    // Sends every received buffer back to the host, so each read should return the byte just
    // written.
    function->onReceive = [](const QByteArray& received, sim::DeviceHost& host) {
        host.sendToHost(received);
    };
    const auto device = bus->attach(printerConfiguration(), function);
    const auto handle = openInterfaceOf(*device);

    for (char round = 'a'; round < 'f'; ++round) {
        ASSERT_EQ(handle->writePipeTO(1, &round, 1, 100, 100), kIOReturnSuccess);
        char echoed = 0;
        std::uint32_t size = 1;
        ASSERT_EQ(handle->readPipeTO(2, &echoed, size, 1000, 1000), kIOReturnSuccess);
        EXPECT_EQ(echoed, round);
    }
    // A control transfer after the bulk rounds still gets the full device ID. The first two bytes
    // are left out of the comparison.
    EXPECT_EQ(deviceIdReply(*handle).bytes.mid(2), "MFG:Tavikon;MDL:MV-KR5;");
}

TEST_F(TransferTiming, AnUnplugMarkedForAKindMeetsItsNextTransfer) {
    struct Case {
        const char* name;
        TransferKind kind;
        std::function<platform::usb::IOReturn(platform::usb::UsbInterface&)> transfer;
    };
    const std::vector<Case> cases{
        {"write", TransferKind::bulkOut, [](auto& handle) { return write(handle); }},
        {"read", TransferKind::bulkIn,
         [](auto& handle) {
             char buffer[4];
             std::uint32_t size = sizeof buffer;
             return handle.readPipeTO(2, buffer, size, 100, 100);
         }},
        {"control", TransferKind::control,
         [](auto& handle) { return deviceIdReply(handle).result; }},
    };
    setLatency(2ms);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Events gathered in the previous case are cleared, so the single expected termination
        // belongs to this case.
        events.clear();
        const auto device = bus->attach(printerConfiguration());
        auto departures =
            bus->addInterfaceTerminatedNotification(kPrinterMatch, recorder(Event::terminated));
        // Taken before the unplug, so the expected event can be compared against it.
        const Service service = device->interfaceService();
        const auto handle = openInterfaceOf(*device);
        // This write completes before the unplug is armed. It is the one bulk-out transfer counted
        // at the end.
        ASSERT_EQ(write(*handle), kIOReturnSuccess);
        // Queues data so that the read case has something to wait on.
        device->sendToHost("reply");
        device->unplugDuringNext(each.kind);
        // Other kinds are not touched.
        if (each.kind != TransferKind::control) {
            ASSERT_EQ(deviceIdReply(*handle).result, kIOReturnSuccess);
        }

        EXPECT_EQ(each.transfer(*handle), kIOReturnNoDevice);
        EXPECT_FALSE(device->isAttached());
        // Still one: the transfer that met the unplug added nothing.
        EXPECT_EQ(device->bulkOutTransfers().size(), 1U);
        ASSERT_TRUE(receivedEvents(1));
        EXPECT_EQ(events, (std::vector<Event>{{Event::terminated, service, 0, true}}));
    }
}

TEST_F(TransferTiming, ControlTransfersAreCappedAtFourKibibytesAsLibusbDoes) {
    auto configuration = printerConfiguration();
    configuration.identity.deviceId = QByteArray(6000, 'x');
    const auto device = bus->attach(configuration);
    const auto handle = interfaceOf(*device);

    // Asking for 0xFFFF bytes of a 6000-byte ID yields 4096 bytes, and the request the device
    // records carries wLength 4096 too.
    const ControlReply toHost = deviceIdReply(*handle, 0xFFFF);
    EXPECT_EQ(toHost.result, kIOReturnSuccess);
    EXPECT_EQ(toHost.bytes.size(), 4096);
    EXPECT_EQ(device->controlRequests().back().wLength, 4096);

    // Host-to-device requests above 4096 bytes are refused, not cut down, while exactly 4096
    // passes.
    const ControlReply toDevice = controlRequest(*handle, 0x21, 2, 0, 0, 4097);
    EXPECT_EQ(toDevice.result, kIOReturnBadArgument);
    EXPECT_EQ(controlRequest(*handle, 0x21, 2, 0, 0, 4096).result, kIOReturnSuccess);
}

TEST_F(TransferTiming, CountsTheHandlesTheHostStillHolds) {
    const auto device = bus->attach(printerConfiguration());
    // Counts the client handles that are open. Attaching alone opens none.
    EXPECT_EQ(device->clientHandleCount(), 0);
    auto interface = interfaceOf(*device);
    auto deviceHandle = deviceHandleOf(*device);
    EXPECT_EQ(device->clientHandleCount(), 2);
    device->unplug();
    // An unplug leaves the handles the host holds open. Only releasing them brings the count to
    // zero.
    EXPECT_EQ(device->clientHandleCount(), 2);
    interface.reset();
    deviceHandle.reset();
    EXPECT_EQ(device->clientHandleCount(), 0);
}
