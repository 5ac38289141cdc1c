/*
 * Exercises the simulated USB bus through interface handle calls for bulk pipes: endpoint
 * properties, writes, reads with time-outs, stalls, injected faults and device resets. readPipe
 * and writePipe wrap readPipeTO and writePipeTO with default pipes and a 5 s time-out, and
 * readPipe returns the status together with the bytes actually read. BackgroundRead holds a long
 * read on its own thread so a test can change device state while it waits, and readsWaiting shows
 * when that read has begun. Each test attaches a device built from printerConfiguration, sometimes
 * with a ScriptedFunction that reacts to received bytes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "SimulatedBusFixture.h"

using namespace simtest;
using namespace platform::usb;
using sim::DeviceConfiguration;
using sim::TransferKind;

namespace {

// Pipes are counted from 1 in endpoint-list order, so with printerConfiguration pipe 1 is the bulk
// OUT endpoint and pipe 2 the bulk IN one.
constexpr std::uint8_t kOutPipe = 1;
constexpr std::uint8_t kInPipe = 2;

struct Read {
    IOReturn result = kIOReturnSuccess;
    QByteArray bytes;
};

Read readPipe(UsbInterface& handle, std::uint32_t size, std::uint8_t pipe = kInPipe,
              std::uint32_t timeout = 5000) {
    // The buffer is sized to the request and count is in-out: readPipeTO lowers count to the bytes
    // received, and left(count) drops the unused tail.
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    std::uint32_t count = size;
    const IOReturn result = handle.readPipeTO(pipe, buffer.data(), count, timeout, timeout);
    return {result, buffer.left(static_cast<qsizetype>(count))};
}

IOReturn writePipe(UsbInterface& handle, const QByteArray& bytes, std::uint8_t pipe = kOutPipe) {
    return handle.writePipeTO(pipe, bytes.constData(), static_cast<std::uint32_t>(bytes.size()),
                              5000, 5000);
}

// Direction, endpoint number, transfer type, maximum packet size, interval.
using PipeFields = std::tuple<int, int, int, int, int>;

std::vector<PipeFields> fieldsOf(const std::vector<PipeProperties>& pipes) {
    std::vector<PipeFields> fields;
    for (const PipeProperties& pipe : pipes) {
        fields.emplace_back(pipe.direction, pipe.number, pipe.transferType, pipe.maxPacketSize,
                            pipe.interval);
    }
    return fields;
}

std::vector<PipeFields> pipesOf(UsbInterface& handle) {
    std::uint8_t count = 0;
    EXPECT_EQ(handle.getNumEndpoints(count), kIOReturnSuccess);
    std::vector<PipeProperties> pipes(count);
    // Pipe numbers start at 1, so pipe n fills slot n - 1. A count of 0 leaves the vector empty
    // and the loop never runs.
    for (std::uint8_t pipe = 1; pipe <= count; ++pipe) {
        EXPECT_EQ(handle.getPipeProperties(pipe, pipes[pipe - 1U]), kIOReturnSuccess);
    }
    return fieldsOf(pipes);
}

// A read with a long time-out on a thread of its own.
class BackgroundRead {
  public:
    explicit BackgroundRead(UsbInterface& handle)
        : _thread([this, &handle] { _read = readPipe(handle, 64, kInPipe, 60000); }) {}
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;
    ~BackgroundRead() {
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    // Joins before reading _read, so the result is complete. Call this at most once, because
    // joining the same thread again throws; afterwards the destructor finds nothing to join.
    Read result() {
        _thread.join();
        return _read;
    }

  private:
    Read _read;
    std::thread _thread;  // last: starts once _read exists
};

}  // namespace

TEST_F(SimulatedBusTest, PipesFollowTheEndpointList) {
    EXPECT_EQ(
        pipesOf(*interfaceOf(*bus->attach(printerConfiguration()))),
        (std::vector<PipeFields>{{kUSBOut, 1, kUSBBulk, 512, 0}, {kUSBIn, 2, kUSBBulk, 512, 0}}));

    auto configuration = printerConfiguration();
    // A third endpoint of another kind, placed after two OUT endpoints, shows that properties come
    // back in list position order whatever each endpoint's number or type.
    const PipeProperties interruptIn{kUSBIn, 4, 3, 8, 10};
    configuration.endpoints = {DeviceConfiguration::bulkEndpoint(kUSBOut, 1),
                               DeviceConfiguration::bulkEndpoint(kUSBOut, 3), interruptIn};
    const auto handle = interfaceOf(*bus->attach(configuration));
    EXPECT_EQ(pipesOf(*handle), fieldsOf(configuration.endpoints));
    PipeProperties properties;
    // Pipe 0 and pipe 4 lie outside the three listed endpoints, so both are refused.
    EXPECT_EQ(handle->getPipeProperties(0, properties), kIOReturnBadArgument);
    EXPECT_EQ(handle->getPipeProperties(4, properties), kIOReturnBadArgument);
}

TEST_F(SimulatedBusTest, WritesAreRecordedAndHandedToTheFunctionInOrder) {
    auto function = std::make_shared<ScriptedFunction>();
    // Answers each received transfer with one reply, so the reads below show the delivery order
    // and that an empty write still reaches the function.
    function->onReceive = [](const QByteArray& received, sim::DeviceHost& host) {
        host.sendToHost("ack:" + received);
    };
    auto configuration = printerConfiguration();
    configuration.endpoints = {DeviceConfiguration::bulkEndpoint(kUSBOut, 1),
                               DeviceConfiguration::bulkEndpoint(kUSBIn, 2),
                               DeviceConfiguration::bulkEndpoint(kUSBOut, 3)};
    const auto device = bus->attach(configuration, function);
    const auto handle = openInterfaceOf(*device);

    EXPECT_EQ(writePipe(*handle, "first"), kIOReturnSuccess);
    EXPECT_EQ(writePipe(*handle, "second", 3), kIOReturnSuccess);
    // A null buffer with zero length is taken as an empty transfer and recorded with no bytes.
    EXPECT_EQ(handle->writePipeTO(kOutPipe, nullptr, 0, 5000, 5000), kIOReturnSuccess);

    const auto transfers = device->bulkOutTransfers();
    ASSERT_EQ(transfers.size(), 3U);
    EXPECT_EQ(transfers[0].endpoint, 1);
    EXPECT_EQ(transfers[0].bytes, "first");
    EXPECT_EQ(transfers[1].endpoint, 3);
    EXPECT_EQ(transfers[1].bytes, "second");
    EXPECT_TRUE(transfers[2].bytes.isEmpty());
    EXPECT_EQ(readPipe(*handle, 64).bytes, "ack:first");
    EXPECT_EQ(readPipe(*handle, 64).bytes, "ack:second");
    EXPECT_EQ(readPipe(*handle, 64).bytes, "ack:");
}

TEST_F(SimulatedBusTest, BulkTransfersNeedAnOpenHandleAndAPipeOfTheirDirection) {
    const auto device = bus->attach(printerConfiguration());
    const auto handle = interfaceOf(*device);
    device->sendToHost("reply");
    // Before usbInterfaceOpenSeize both directions fail with kIOReturnNotOpen, while the reply
    // already queued is kept for after the open.
    EXPECT_EQ(writePipe(*handle, "frame"), kIOReturnNotOpen);
    EXPECT_EQ(readPipe(*handle, 8).result, kIOReturnNotOpen);

    ASSERT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    // Writing to the IN pipe, reading from the OUT pipe and using pipe 3, which this configuration
    // lacks, are all bad arguments, and none of them records a transfer.
    EXPECT_EQ(writePipe(*handle, "frame", kInPipe), kIOReturnBadArgument);
    EXPECT_EQ(readPipe(*handle, 8, kOutPipe).result, kIOReturnBadArgument);
    EXPECT_EQ(readPipe(*handle, 8, 3).result, kIOReturnBadArgument);
    EXPECT_TRUE(device->bulkOutTransfers().empty());
    EXPECT_EQ(readPipe(*handle, 8).bytes, "reply");
}

TEST_F(SimulatedBusTest, ReadTakesWhatOneDeviceTransferHolds) {
    const auto device = bus->attach(printerConfiguration());
    const auto handle = openInterfaceOf(*device);
    device->sendToHost("0123456789");
    device->sendToHost("xy");
    device->sendToHost("z");
    device->sendToHost({});

    // A read takes at most one queued device transfer, so the 64-byte buffer gets only the 10
    // bytes of the first and never has "xy" appended.
    const Read shortRead = readPipe(*handle, 64);
    EXPECT_EQ(shortRead.result, kIOReturnSuccess);
    EXPECT_EQ(shortRead.bytes, "0123456789");
    // A transfer larger than the read overruns it and is lost whole.
    const Read overrun = readPipe(*handle, 1);
    EXPECT_EQ(overrun.result, kIOReturnOverrun);
    EXPECT_TRUE(overrun.bytes.isEmpty());
    // After "xy" is lost, a 1-byte read fits "z" exactly.
    EXPECT_EQ(readPipe(*handle, 1).bytes, "z");
    // The empty transfer sent last returns success with no bytes, which tells it apart from a
    // time-out.
    const Read zeroLength = readPipe(*handle, 64);
    EXPECT_EQ(zeroLength.result, kIOReturnSuccess);
    EXPECT_TRUE(zeroLength.bytes.isEmpty());
}

TEST_F(SimulatedBusTest, ReadWithNothingToReadTimesOutWithinTheCap) {
    const auto handle = openInterfaceOf(*bus->attach(printerConfiguration()));
    const auto start = std::chrono::steady_clock::now();
    const Read read = readPipe(*handle, 64, kInPipe, 5000);
    // A time-out returns its own status and no bytes, not a partial buffer.
    EXPECT_EQ(read.result, kIOUSBTransactionTimeout);
    EXPECT_TRUE(read.bytes.isEmpty());
    // The 20 ms cap, not the 5 s time-out, decided the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(SimulatedBusTest, WaitingReadEndsWhenBytesArriveOrTheDeviceLeaves) {
    auto settings = bus->settings();
    // Without the wait cap, a read waits its full 60 s time-out, so each waiting read below can
    // end only when bytes arrive or the device is unplugged.
    settings.transferWaitCap.reset();
    bus->setSettings(settings);
    const auto device = bus->attach(printerConfiguration());
    const auto handle = openInterfaceOf(*device);
    // Polls the main queue for up to 5 s until the device counts one waiting read, so sendToHost
    // and unplug act on a read already in progress instead of racing its start.
    const auto readIsWaiting = [&] {
        return platform::runMainQueueUntil([&] { return device->readsWaiting() == 1; }, 5s);
    };

    BackgroundRead answered(*handle);
    EXPECT_TRUE(readIsWaiting());
    device->sendToHost("late");
    const Read late = answered.result();
    EXPECT_EQ(late.result, kIOReturnSuccess);
    EXPECT_EQ(late.bytes, "late");

    BackgroundRead abandoned(*handle);
    EXPECT_TRUE(readIsWaiting());
    device->unplug();
    EXPECT_EQ(abandoned.result().result, kIOReturnNoDevice);
    // Once unplugged, the same handle also fails writes with kIOReturnNoDevice.
    EXPECT_EQ(writePipe(*handle, "after"), kIOReturnNoDevice);
}

// A stall is the exception: a bulk endpoint stays halted until the host
// clears it, as a real one does; the default pipe's stall ends with the
// request.
TEST_F(SimulatedBusTest, InjectedFaultsFailOneTransferEachInOrder) {
    struct Case {
        TransferKind kind;
        std::vector<IOReturn> faults;
    };
    // Several faults queued for one kind are used up one per transfer in the given order, and then
    // transfers succeed again.
    const Case cases[] = {
        {TransferKind::bulkOut, {kIOUSBPipeStalled}},
        {TransferKind::bulkOut, {kIOUSBTransactionTimeout, kIOReturnNoDevice}},
        {TransferKind::bulkIn, {kIOUSBTransactionTimeout}},
        {TransferKind::bulkIn, {kIOReturnNoDevice, kIOUSBPipeStalled}},
        {TransferKind::control, {kIOUSBPipeStalled, kIOUSBTransactionTimeout}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.kind));
        const auto device = bus->attach(printerConfiguration());
        const auto handle = openInterfaceOf(*device);
        // The queued reply gives the final bulk-in transfer something to read, so it can succeed
        // once the faults are used up.
        device->sendToHost("reply");
        const auto transfer = [&] {
            switch (testCase.kind) {
                case TransferKind::bulkOut:
                    return writePipe(*handle, "frame");
                case TransferKind::bulkIn:
                    return readPipe(*handle, 64).result;
                case TransferKind::control:
                    return deviceIdReply(*handle).result;
            }
            // Unreached for the three listed kinds; it keeps every path of the lambda returning a
            // value.
            return kIOReturnError;
        };
        for (const IOReturn fault : testCase.faults) {
            device->failNext(testCase.kind, fault);
        }
        for (const IOReturn fault : testCase.faults) {
            EXPECT_EQ(transfer(), fault);
        }
        // Runs only when the last fault was a bulk stall: the stall must still be in force, and
        // the pipe of that direction is cleared before the success check.
        if (testCase.kind != TransferKind::control && testCase.faults.back() == kIOUSBPipeStalled) {
            EXPECT_EQ(transfer(), kIOUSBPipeStalled);
            EXPECT_EQ(handle->clearPipeStallBothEnds(
                          testCase.kind == TransferKind::bulkIn ? kInPipe : kOutPipe),
                      kIOReturnSuccess);
        }
        EXPECT_EQ(transfer(), kIOReturnSuccess);
        EXPECT_TRUE(device->isAttached()) << "an injected fault leaves the device in place";
    }
}

// The device halts its IN endpoint (a refused request): a waiting read ends
// with the stall, later ones stall too until the host clears it.
TEST_F(SimulatedBusTest, HaltedEndpointStallsUntilTheHostClearsIt) {
    const auto device = bus->attach(printerConfiguration());
    const auto handle = openInterfaceOf(*device);
    BackgroundRead waiting(*handle);
    // Waits until the read is pending, so stallBulkIn ends a waiting read rather than a later one.
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return device->readsWaiting() == 1; }, 5s));
    device->stallBulkIn();
    EXPECT_EQ(waiting.result().result, kIOUSBPipeStalled);
    // A reply queued while the endpoint is halted is held rather than lost, and it is read after
    // the clear.
    device->sendToHost("reply");
    EXPECT_EQ(readPipe(*handle, 64).result, kIOUSBPipeStalled);
    EXPECT_EQ(writePipe(*handle, "frame"), kIOReturnSuccess) << "only the IN endpoint halted";

    EXPECT_EQ(handle->clearPipeStallBothEnds(kInPipe), kIOReturnSuccess);
    const auto read = readPipe(*handle, 64);
    EXPECT_EQ(read.result, kIOReturnSuccess);
    EXPECT_EQ(read.bytes, "reply");
    // Pipe 3 does not exist here, so clearing it is a bad argument; after unplug, even a valid
    // pipe reports no device.
    EXPECT_EQ(handle->clearPipeStallBothEnds(3), platform::usb::kIOReturnBadArgument);
    device->unplug();
    EXPECT_EQ(handle->clearPipeStallBothEnds(kInPipe), platform::usb::kIOReturnNoDevice);
}

TEST_F(SimulatedBusTest, DeviceResetDropsWhatTheHostHadNotRead) {
    auto function = std::make_shared<ScriptedFunction>();
    const auto device = bus->attach(printerConfiguration(), function);
    const auto interfaceHandle = openInterfaceOf(*device);
    const auto deviceHandle = deviceHandleOf(*device);
    device->sendToHost("stale");
    ASSERT_EQ(deviceHandle->usbDeviceOpen(), kIOReturnSuccess);
    // The device and the scripted function each see exactly one reset. The queued "stale" transfer
    // is dropped, so the next read times out while the device stays attached.
    EXPECT_EQ(deviceHandle->resetDevice(), kIOReturnSuccess);

    EXPECT_EQ(device->deviceResetCount(), 1);
    EXPECT_EQ(function->resets.load(), 1);
    EXPECT_EQ(readPipe(*interfaceHandle, 64).result, kIOUSBTransactionTimeout);
    EXPECT_TRUE(device->isAttached());
    EXPECT_TRUE(device->applicationHolds()) << "a reset keeps the services and the open";
}
