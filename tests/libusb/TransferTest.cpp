// The default pipe, bulk transfers with their time-outs and the device resets
// through libusb, answered by the emulated device's function.

#include <future>

#include "LibusbTest.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnExclusiveAccess;
using platform::usb::kIOReturnNotOpen;
using platform::usb::kIOReturnSuccess;
using platform::usb::kIOUSBPipeStalled;
using platform::usb::kIOUSBTransactionTimeout;

// What a control request on the default pipe ended with, and the bytes of its data stage that the
// device actually moved.
struct ControlReply {
    IOReturn result = kIOReturnSuccess;
    QByteArray bytes;
};

// Sends one request with a zeroed buffer of wLength bytes and cuts the reply to wLenDone. A device
// that answers fewer bytes than asked for gives a shorter array, never trailing zeros. It gives up
// after 500 ms without data or 1000 ms in all.
ControlReply controlRequest(platform::usb::UsbInterface& interface, std::uint8_t bmRequestType,
                            std::uint8_t bRequest, std::uint16_t wValue, std::uint16_t wIndex,
                            std::uint16_t wLength) {
    QByteArray buffer(wLength, '\0');
    platform::usb::DeviceRequest request;
    request.bmRequestType = bmRequestType;
    request.bRequest = bRequest;
    request.wValue = wValue;
    request.wIndex = wIndex;
    request.wLength = wLength;
    request.pData = buffer.data();
    request.noDataTimeout = 500;
    request.completionTimeout = 1000;
    ControlReply reply;
    reply.result = interface.controlRequestTO(request);
    reply.bytes = buffer.left(static_cast<qsizetype>(request.wLenDone));
    return reply;
}

// The text of a string descriptor (UTF-16, least significant byte first).
QString textOf(const QByteArray& descriptor) {
    // Skips the two header bytes (length and type) and reads the rest as 16-bit units: "MV-KR5"
    // comes as a 14-byte descriptor, 2 + 6 × 2.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(descriptor.constData() + 2),
                              (descriptor.size() - 2) / 2);
}

struct ReadResult {
    IOReturn result = kIOReturnSuccess;
    QByteArray bytes;
};

// transferred goes in as the buffer size and comes back as the count read, so the bytes are cut to
// what arrived. The one time-out serves as both the no-data limit and the completion limit.
ReadResult read(platform::usb::UsbInterface& interface, std::uint32_t size,
                std::uint32_t timeout = 1000) {
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    std::uint32_t transferred = size;
    ReadResult read;
    read.result = interface.readPipeTO(2, buffer.data(), transferred, timeout, timeout);
    read.bytes = buffer.left(static_cast<qsizetype>(transferred));
    return read;
}

// Writes the whole array to pipe 1 in one call, with one-second limits.
IOReturn write(platform::usb::UsbInterface& interface, const QByteArray& bytes) {
    return interface.writePipeTO(1, bytes.constData(), static_cast<std::uint32_t>(bytes.size()),
                                 1000, 1000);
}

TEST_F(LibusbTest, DefaultPipeAnswersTheStringsAndTheDeviceId) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());

    // wValue 0x0300 asks for string descriptor 0, the list of languages. The later requests use
    // language 0x0409 with string indexes 2 and 3.
    const ControlReply languages = controlRequest(*interface, 0x80, 6, 0x0300, 0, 256);
    ASSERT_EQ(languages.result, kIOReturnSuccess);
    EXPECT_EQ(languages.bytes, QByteArray::fromHex("04030904"));
    const ControlReply product = controlRequest(*interface, 0x80, 6, 0x0302, 0x0409, 256);
    ASSERT_EQ(product.result, kIOReturnSuccess);
    EXPECT_EQ(textOf(product.bytes), QStringLiteral("MV-KR5"));
    const ControlReply serialNumber = controlRequest(*interface, 0x80, 6, 0x0303, 0x0409, 256);
    EXPECT_EQ(textOf(serialNumber.bytes), QStringLiteral("K5000001"));

    // A class request to the interface, device to host, with bRequest 0: the printer class's
    // device ID, asked for with the largest wLength so the whole ID fits.
    const ControlReply deviceId = controlRequest(*interface, 0xA1, 0, 0, 0, 0xFFFF);
    ASSERT_EQ(deviceId.result, kIOReturnSuccess);
    const QByteArray text = printerConfiguration().identity.deviceId;
    // The ID follows a two-byte big-endian length that counts itself: a 40-byte ID arrives as 42
    // bytes starting 0x00 0x2A.
    ASSERT_EQ(deviceId.bytes.size(), text.size() + 2);
    EXPECT_EQ(static_cast<std::uint8_t>(deviceId.bytes[0]) << 8 |
                  static_cast<std::uint8_t>(deviceId.bytes[1]),
              text.size() + 2);
    EXPECT_EQ(deviceId.bytes.mid(2), text);
    // usbfs takes no more than a page per control transfer.
    EXPECT_EQ(device->controlRequests().back(), (sim::ControlSetup{0xA1, 0, 0, 0, 4096}));

    // A request the device does not know stalls.
    EXPECT_EQ(controlRequest(*interface, 0xC0, 0x42, 0, 0, 8).result, kIOUSBPipeStalled);
}

TEST_F(LibusbTest, BulkTransfersNeedTheInterfaceClaimed) {
    plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    // Without a claim, the pipes refuse both directions; after an open and a close, the claim is
    // gone again.
    EXPECT_EQ(write(*interface, "PING"), kIOReturnNotOpen);
    EXPECT_EQ(read(*interface, 64).result, kIOReturnNotOpen);

    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);
    ASSERT_EQ(interface->usbInterfaceClose(), kIOReturnSuccess);
    EXPECT_EQ(write(*interface, "PING"), kIOReturnNotOpen);
}

TEST_F(LibusbTest, WritesReachTheFunctionWholeAndItsAnswerIsRead) {
    auto function = std::make_shared<ScriptedFunction>();
    // Answers each write with its length, so the reply shows whether the function got the write in
    // one piece: "PING" gives "ACK 4", and the large buffer gives "ACK 102400".
    function->onReceive = [](const QByteArray& bytes, sim::DeviceHost& host) {
        host.sendToHost("ACK " + QByteArray::number(bytes.size()));
    };
    const auto device = plugIn({3, {2}}, printerConfiguration(), function);
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    // Larger than the 16 KiB that libusb would otherwise split a transfer into.
    const QByteArray large(100 * 1024, 'x');
    for (const QByteArray& bytes : {QByteArray("PING"), large}) {
        ASSERT_EQ(write(*interface, bytes), kIOReturnSuccess);
        const ReadResult answer = read(*interface, 64);
        ASSERT_EQ(answer.result, kIOReturnSuccess);
        EXPECT_EQ(answer.bytes, "ACK " + QByteArray::number(bytes.size()));
    }
    // Two writes make two transfers: the 100 KiB write arrived as one transfer, unchanged.
    const auto received = device->bulkOutTransfers();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[1], large);
}

TEST_F(LibusbTest, ReadWithNothingToReadTimesOutAndLosesNothing) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    // A 30 ms limit keeps the test short; the read must come back empty and with the time-out
    // status.
    const ReadResult nothing = read(*interface, 64, 30);
    EXPECT_EQ(nothing.result, kIOUSBTransactionTimeout);
    EXPECT_TRUE(nothing.bytes.isEmpty());

    // The cancelled read took nothing with it.
    device->sendToHost("late");
    const ReadResult late = read(*interface, 64);
    EXPECT_EQ(late.result, kIOReturnSuccess);
    EXPECT_EQ(late.bytes, "late");
}

// As the kernel ends a departed device's transfers: a printer's command queue
// blocked in a read must not outlive the printer by the read's time-out.
TEST_F(LibusbTest, ReadInFlightWhenTheDeviceLeavesEndsAtOnce) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    // The 60-second limit outlasts the 10-second wait below, so a ready future proves that the
    // departure ended the read, not its time-out.
    auto reading = std::async(std::launch::async, [&] { return read(*interface, 64, 60000); });
    // Unplugs only once the read's URB waits at the device, so the removal meets a read in flight.
    ASSERT_TRUE(waitFor([&] { return device->waitingReadCount() == 1; }));
    device->unplug();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    const ReadResult ended = reading.get();
    EXPECT_EQ(ended.result, platform::usb::kIOReturnNoDevice);
    EXPECT_TRUE(ended.bytes.isEmpty());
}

// libusb's clear-halt reaches the device: the halted endpoint answers again.
TEST_F(LibusbTest, HaltedEndpointStallsUntilTheHostClearsIt) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    auto reading = std::async(std::launch::async, [&] { return read(*interface, 64, 60000); });
    ASSERT_TRUE(waitFor([&] { return device->waitingReadCount() == 1; }));
    // Fails the waiting read at once. The "reply" sent afterwards stays queued, because the halted
    // endpoint keeps stalling new reads.
    device->stallBulkIn();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get().result, kIOUSBPipeStalled);
    device->sendToHost("reply");
    EXPECT_EQ(read(*interface, 64).result, kIOUSBPipeStalled);

    // Clearing pipe 2 lets the queued "reply" through; pipe 3, which these tests never use, is
    // refused.
    EXPECT_EQ(interface->clearPipeStallBothEnds(2), kIOReturnSuccess);
    const ReadResult answered = read(*interface, 64);
    EXPECT_EQ(answered.result, kIOReturnSuccess);
    EXPECT_EQ(answered.bytes, "reply");
    EXPECT_EQ(interface->clearPipeStallBothEnds(3), platform::usb::kIOReturnBadArgument);
}

TEST_F(LibusbTest, TransferLargerThanTheReadOverrunsIt) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    // A 14-byte transfer cannot fit an 8-byte read. The read fails with an overrun and that
    // transfer is lost, while the one after it, "next", still arrives whole.
    device->sendToHost("0000000600000\r");
    device->sendToHost("next");
    const ReadResult overrun = read(*interface, 8);
    EXPECT_EQ(overrun.result, platform::usb::kIOReturnOverrun);
    const ReadResult next = read(*interface, 8);
    EXPECT_EQ(next.result, kIOReturnSuccess);
    EXPECT_EQ(next.bytes, "next");
}

TEST_F(LibusbTest, DeviceResetsNeedTheDeviceOpenAndReachTheFunction) {
    auto function = std::make_shared<ScriptedFunction>();
    const auto device = plugIn({3, {2}}, printerConfiguration(), function);
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    // Two device objects for the same device, so the test can check that one open excludes the
    // other.
    const auto first = deviceOf(*interface);
    const auto second = deviceOf(*interface);

    EXPECT_EQ(first->resetDevice(), kIOReturnNotOpen);
    ASSERT_EQ(first->usbDeviceOpen(), kIOReturnSuccess);
    EXPECT_EQ(second->usbDeviceOpen(), kIOReturnExclusiveAccess);
    // Both a reset and a re-enumeration count as resets, so the device counts 2; the function's
    // own count is polled with waitFor rather than read at once.
    EXPECT_EQ(first->resetDevice(), kIOReturnSuccess);
    EXPECT_EQ(first->usbDeviceReEnumerate(0), kIOReturnSuccess);
    EXPECT_EQ(device->resetCount(), 2);
    EXPECT_TRUE(waitFor([&] { return function->resets == 2; }));

    // Closing hands the device over: the second object may now open it, and the first may no
    // longer reset it.
    ASSERT_EQ(first->usbDeviceClose(), kIOReturnSuccess);
    EXPECT_EQ(second->usbDeviceOpen(), kIOReturnSuccess);
    EXPECT_EQ(first->resetDevice(), kIOReturnNotOpen);
}

}  // namespace
}  // namespace libusbtest
