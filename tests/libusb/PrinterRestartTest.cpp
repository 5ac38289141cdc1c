// A printer's restart into firmware-update mode through the real backend:
// the emulated device leaves and returns at the same port, and libusb's
// hot-plug events carry it.

#include "LibusbTest.h"
#include "sim/printer/SimulatedPrinter.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnSuccess;

std::uint32_t locationOf(platform::usb::UsbInterface& interface) {
    std::uint32_t location = 0;
    EXPECT_EQ(interface.getLocationID(location), kIOReturnSuccess);
    return location;
}

// ESC and P, the name, the sub-command padded with spaces to at least 16 bytes, then 8 spaces: a
// STATUS frame is 32 bytes.
QByteArray commandFrame(const QByteArray& name, const QByteArray& subCommand) {
    return "\x1BP" + name + subCommand.leftJustified(16, ' ') + QByteArray(8, ' ');
}

// Reads from pipe 2; count goes in as the buffer's size and comes back as the bytes read, so the
// result is trimmed to what arrived.
QByteArray readPipe(platform::usb::UsbInterface& interface, std::uint32_t size) {
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    std::uint32_t count = size;
    EXPECT_EQ(interface.readPipeTO(2, buffer.data(), count, 5000, 5000), kIOReturnSuccess);
    return buffer.left(static_cast<qsizetype>(count));
}

// Writes the whole frame to pipe 1 and only checks the call's result.
void writePipe(platform::usb::UsbInterface& interface, const QByteArray& bytes) {
    EXPECT_EQ(interface.writePipeTO(1, bytes.constData(), static_cast<std::uint32_t>(bytes.size()),
                                    5000, 5000),
              kIOReturnSuccess);
}

TEST_F(LibusbTest, FlashRewriteReturnsAtTheSamePortInUpdateMode) {
    const auto printer = sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5"));
    printer->changeState([](sim::PrinterState& state) { state.update.timings.timeScale = 0.02; });
    plugIn({3, {2}}, printerConfiguration(), printer);
    startRegistry();
    const Service before = thePrinter();
    const auto interface = interfaceOf(before);
    // Taken before the restart; for port 3-2 this is 0x03200000, the value the returned interface
    // must show.
    const std::uint32_t location = locationOf(*interface);
    // Seized so the frames below can be written.
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    writePipe(*interface, commandFrame("FW_UPD", "FLASH_REWRITE"));
    // The departure and the return each arrive as one event, termination first, through the
    // subscriptions thePrinter made.
    ASSERT_TRUE(receivedEvents(2));
    EXPECT_EQ(events[0], (Event{Event::terminated, before, 0}));
    EXPECT_EQ(events[1].kind, Event::matched);
    // The returned device is a new service, even at the same location.
    EXPECT_NE(events[1].service, before);

    const auto returned = interfaceOf(events[1].service);
    EXPECT_EQ(locationOf(*returned), location);
    // The testbed shows the returned device a moment before its node answers.
    ASSERT_TRUE(waitFor([&] { return returned->usbInterfaceOpenSeize() == kIOReturnSuccess; }));
    writePipe(*returned, commandFrame("STATUS", ""));
    // The status answer comes back as two reads of 8 bytes each.
    EXPECT_EQ(readPipe(*returned, 8), "00000008");
    EXPECT_EQ(readPipe(*returned, 8), "FU00001\r");
    returned->usbInterfaceClose();
}

TEST_F(LibusbTest, PrinterWithTheLocationFaultReturnsAtAnotherPort) {
    const auto printer = sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5"));
    printer->changeState([](sim::PrinterState& state) {
        state.update.timings.timeScale = 0.02;
        state.update.faults.anotherLocation = true;
    });
    plugIn({3, {2}}, printerConfiguration(), printer);
    startRegistry();
    const auto interface = interfaceOf(thePrinter());
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    writePipe(*interface, commandFrame("FW_UPD", "FLASH_REWRITE"));
    ASSERT_TRUE(receivedEvents(2));
    ASSERT_EQ(events[1].kind, Event::matched);
    // Bus 3 in the top byte and port 7 in the next nibble, instead of the 0x03200000 that port 3-2
    // would give.
    EXPECT_EQ(locationOf(*interfaceOf(events[1].service)), 0x03700000U);
}

}  // namespace
}  // namespace libusbtest
