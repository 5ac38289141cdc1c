#include <gtest/gtest.h>

#include "SimulatedBusFixture.h"
#include "sim/SimulatedPrinterOnBus.h"

using namespace simtest;
using namespace platform::usb;

namespace {

constexpr std::uint8_t kOutPipe = 1;
constexpr std::uint8_t kInPipe = 2;

QByteArray readPipe(UsbInterface& handle, std::uint32_t size) {
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    std::uint32_t count = size;
    EXPECT_EQ(handle.readPipeTO(kInPipe, buffer.data(), count, 5000, 5000), kIOReturnSuccess);
    return buffer.left(static_cast<qsizetype>(count));
}

}  // namespace

TEST_F(SimulatedBusTest, AttachedPrinterAnswersThroughThePipes) {
    const auto attached = sim::attachSimulatedPrinter(*bus, "mv-kr5");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->device->identity().product, "MV-KR5");
    EXPECT_EQ(attached->device->identity().serialNumber, std::nullopt);
    const auto handle = openInterfaceOf(*attached->device);

    const QByteArray status = QByteArray("\x1BPSTATUS") + QByteArray(24, ' ');
    ASSERT_EQ(handle->writePipeTO(kOutPipe, status.constData(),
                                  static_cast<std::uint32_t>(status.size()), 5000, 5000),
              kIOReturnSuccess);
    EXPECT_EQ(readPipe(*handle, 8), "00000006");
    EXPECT_EQ(readPipe(*handle, 6), "00000\r");
    ASSERT_EQ(attached->printer->receivedFrames().size(), 1U);
    EXPECT_EQ(attached->printer->receivedFrames()[0].raw, status);

    EXPECT_FALSE(sim::attachSimulatedPrinter(*bus, "MV99"));
}

TEST_F(SimulatedBusTest, PowerCycleShowsTheWrittenUsbSerialOption) {
    const auto attached = sim::attachSimulatedPrinter(*bus, "MV28");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->device->identity().serialNumber, "T28A00106");

    attached->printer->changeState([](sim::PrinterState& state) { state.usbSerialOption = false; });
    attached->device->powerCycle();
    EXPECT_EQ(attached->device->identity().serialNumber, std::nullopt);
}
