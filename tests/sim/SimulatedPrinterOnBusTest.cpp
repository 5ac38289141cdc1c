/*
 * Puts the simulated printer behind a simulated USB bus and talks to it only through the
 * interface's pipes, as a host program would. attachSimulatedPrinter takes a model name or a
 * prepared printer state and returns the device and printer, or nothing for an unknown model.
 * Frames are written to pipe 1 and replies read from pipe 2. Flash commands make the device leave
 * the bus and come back, and the tests wait for that by running the main queue. The device's
 * identity, location and interface service are checked across power cycles and returns.
 */
#include <gtest/gtest.h>

#include "SRecordText.h"
#include "SimulatedBusFixture.h"
#include "sim/SimulatedPrinterOnBus.h"
#include "sim/printer/PrinterDefaults.h"

using namespace simtest;
using namespace platform::usb;

namespace {

constexpr std::uint8_t kOutPipe = 1;
constexpr std::uint8_t kInPipe = 2;

// Reads at most size bytes from the IN pipe, with 5000 on both time-outs. readPipeTO sets count to
// the bytes actually read, so the result is cut to that length and a short read gives a shorter
// array.
QByteArray readPipe(UsbInterface& handle, std::uint32_t size) {
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    std::uint32_t count = size;
    EXPECT_EQ(handle.readPipeTO(kInPipe, buffer.data(), count, 5000, 5000), kIOReturnSuccess);
    return buffer.left(static_cast<qsizetype>(count));
}

}  // namespace

TEST_F(SimulatedBusTest, AttachedPrinterAnswersThroughThePipes) {
    // The model name matches regardless of case, and the device reports it as "MV-KR5".
    const auto attached = sim::attachSimulatedPrinter(*bus, "mv-kr5");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->device->identity().product, "MV-KR5");
    EXPECT_EQ(attached->device->identity().serialNumber, std::nullopt);
    const auto handle = openInterfaceOf(*attached->device);

    // Built by hand: escape, "P", "STATUS" and 24 spaces for the blank sub-command and length
    // field, 32 bytes.
    const QByteArray status = QByteArray("\x1BPSTATUS") + QByteArray(24, ' ');
    ASSERT_EQ(handle->writePipeTO(kOutPipe, status.constData(),
                                  static_cast<std::uint32_t>(status.size()), 5000, 5000),
              kIOReturnSuccess);
    // Two reads for the two replies: the eight-digit length, then the six-byte text.
    EXPECT_EQ(readPipe(*handle, 8), "00000006");
    EXPECT_EQ(readPipe(*handle, 6), "00000\r");
    ASSERT_EQ(attached->printer->receivedFrames().size(), 1U);
    EXPECT_EQ(attached->printer->receivedFrames()[0].raw, status);

    // An unknown model gives an empty result.
    EXPECT_FALSE(sim::attachSimulatedPrinter(*bus, "MV99"));
}

TEST_F(SimulatedBusTest, PowerCycleShowsTheWrittenUsbSerialOption) {
    const auto attached = sim::attachSimulatedPrinter(*bus, "MV28");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->device->identity().serialNumber, "T28A00106");

    // After powerCycle the reported serial number follows the changed option.
    attached->printer->changeState([](sim::PrinterState& state) { state.usbSerialOption = false; });
    attached->device->powerCycle();
    EXPECT_EQ(attached->device->identity().serialNumber, std::nullopt);
}

TEST_F(SimulatedBusTest, FlashRewriteLeavesAndReturnsAtTheSameLocation) {
    const auto attached = sim::attachSimulatedPrinter(*bus, "MV-KR5");
    ASSERT_TRUE(attached);
    // A time scale of 0.01 shortens the leave and restart delays, so both waits below end well
    // within their 5 s.
    attached->printer->changeState(
        [](sim::PrinterState& state) { state.update.timings.timeScale = 0.01; });
    const std::uint32_t location = attached->device->locationId();
    const Service before = attached->device->interfaceService();
    const auto handle = openInterfaceOf(*attached->device);

    // "FLASH_REWRITE" is 13 characters, so 3 spaces fill the 16-character sub-command and 8 more
    // make the blank length field.
    const QByteArray rewrite = QByteArray("\x1BPFW_UPDFLASH_REWRITE") + QByteArray(11, ' ');
    ASSERT_EQ(handle->writePipeTO(kOutPipe, rewrite.constData(),
                                  static_cast<std::uint32_t>(rewrite.size()), 5000, 5000),
              kIOReturnSuccess);
    // The device first leaves the bus, then comes back; each wait runs the main queue for up to 5
    // s.
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return !attached->device->isAttached(); }, 5s));
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return attached->device->isAttached(); }, 5s));
    EXPECT_EQ(attached->device->locationId(), location);
    // Same location but a new interface service, so a new handle is opened for the returned
    // device.
    EXPECT_NE(attached->device->interfaceService(), before);

    const auto returned = openInterfaceOf(*attached->device);
    const QByteArray status = QByteArray("\x1BPSTATUS") + QByteArray(24, ' ');
    ASSERT_EQ(returned->writePipeTO(kOutPipe, status.constData(),
                                    static_cast<std::uint32_t>(status.size()), 5000, 5000),
              kIOReturnSuccess);
    // Back in update mode the status text is "FU00001", seven characters and a carriage return, so
    // the length reads 8.
    EXPECT_EQ(readPipe(*returned, 8), "00000008");
    EXPECT_EQ(readPipe(*returned, 8), "FU00001\r");
}

TEST_F(SimulatedBusTest, ReturnElsewhereGivesANewLocation) {
    const auto attached = sim::attachSimulatedPrinter(*bus, "MV-KR5");
    ASSERT_TRUE(attached);
    attached->printer->changeState([](sim::PrinterState& state) {
        state.update.timings.timeScale = 0.01;
        // anotherLocation makes the returning device show up under a different location id.
        state.update.faults.anotherLocation = true;
    });
    const std::uint32_t location = attached->device->locationId();
    const auto handle = openInterfaceOf(*attached->device);
    const QByteArray rewrite = QByteArray("\x1BPFW_UPDFLASH_REWRITE") + QByteArray(11, ' ');
    ASSERT_EQ(handle->writePipeTO(kOutPipe, rewrite.constData(),
                                  static_cast<std::uint32_t>(rewrite.size()), 5000, 5000),
              kIOReturnSuccess);
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return !attached->device->isAttached(); }, 5s));
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return attached->device->isAttached(); }, 5s));
    EXPECT_NE(attached->device->locationId(), location);
}

TEST_F(SimulatedBusTest, FlashProgramReturnsRunningTheImagesVersion) {
    // Starts from the model's default state with firmware 02.05 and update mode on, so the image
    // is programmed straight away.
    auto state = *sim::defaultPrinterState("MV-KR5");
    state.firmwareVersion = "02.05";
    state.updateMode = true;
    state.update.timings.timeScale = 0.01;
    const auto attached = sim::attachSimulatedPrinter(*bus, std::move(state));
    ASSERT_TRUE(attached);
    const auto handle = openInterfaceOf(*attached->device);

    const QByteArray image = sRecordText("MV-KR5 02.06", firmwareData(64 * 1024));
    // The length field is the image size in decimal, padded with zeros to eight digits.
    const QByteArray program = QByteArray("\x1BPFW_UPDFLASH_PROGRAM   ") +
                               QByteArray::number(image.size()).rightJustified(8, '0') + image;
    ASSERT_EQ(handle->writePipeTO(kOutPipe, program.constData(),
                                  static_cast<std::uint32_t>(program.size()), 5000, 5000),
              kIOReturnSuccess);
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return !attached->device->isAttached(); }, 5s));
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return attached->device->isAttached(); }, 5s));
    // After the return the printer has left update mode and runs the version named in the image's
    // header, "MV-KR5 02.06".
    const sim::PrinterState after = attached->printer->state();
    EXPECT_FALSE(after.updateMode);
    EXPECT_EQ(after.firmwareVersion, "02.06");
}
