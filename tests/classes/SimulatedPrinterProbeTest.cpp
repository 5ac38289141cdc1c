/*
 * Attaches a simulated printer of each listed model and lets the host's attach probe run against
 * it. It then checks that the simulator recognised every frame and that each value the host reads
 * back matches the simulator's state. A second test sends a counter reset and a settings change
 * and checks that the simulator's state took both.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"
#include "sim/SimulatedPrinterOnBus.h"

// The host against the simulated printer, whose frame parser and reply
// formatter were written apart from the host's: a wire-format fault on
// either side shows here.
namespace {

// The parameter is the model name that attachModel receives.
class AgainstSimulatedPrinter : public PrinterProtocolFixture,
                                public ::testing::WithParamInterface<const char*> {
  protected:
    // A failing ASSERT_TRUE returns from this helper only, and the test body goes on after it.
    void attachModel(const QString& model) {
        auto attached = sim::attachSimulatedPrinter(*bus, model);
        ASSERT_TRUE(attached);
        simulated = attached->printer;
        device = attached->device;
        printer = createPrinter<RecordingPrinter>(*device);
        ASSERT_TRUE(printer);
        settleSimulated();
    }
    void settleSimulated() {
        // settle gets the number of frames the simulator has received so far.
        settle([this] { return static_cast<qsizetype>(simulated->receivedFrames().size()); });
    }

    std::shared_ptr<sim::SimulatedPrinter> simulated;
};

}  // namespace

TEST_P(AgainstSimulatedPrinter, ProbeIsUnderstoodAndFillsEveryValueOfTheModel) {
    attachModel(QString::fromLatin1(GetParam()));
    const auto frames = simulated->receivedFrames();
    ASSERT_FALSE(frames.empty());
    for (const sim::ReceivedFrame& frame : frames) {
        // The hex dump of the raw bytes names a frame the simulator did not recognise.
        EXPECT_TRUE(frame.command) << frame.raw.toHex(' ').toStdString();
    }
    // Empty means no received byte fell outside a frame.
    EXPECT_TRUE(simulated->discardedBytes().isEmpty());
    EXPECT_EQ(printer->printerStatus(), "Idle");
    EXPECT_EQ(printer->firmwareVersion(), simulated->state().firmwareVersion.trimmed());
    EXPECT_EQ(printer->printerSerialNumber(), simulated->state().serialNumber);
    EXPECT_EQ(printer->lifetimeCounter(), QString::number(simulated->state().lifetimeCounter));
    // Rows for the model's color tables, one plan for versions and one for checksums; every row's
    // key must hold a value other than empty or "NULL".
    const auto plan = protocol::colorTableQueryPlan(printer->printerModel()->colorTables,
                                                    protocol::ColorTableValue::version);
    const auto checksums = protocol::colorTableQueryPlan(printer->printerModel()->colorTables,
                                                         protocol::ColorTableValue::checksum);
    for (const auto* rows : {&plan, &checksums}) {
        for (const protocol::ColorTableQuery& row : *rows) {
            const auto value = printer->deviceInfoDict()->stringForKey(row.key);
            EXPECT_TRUE(value && !value->isEmpty() && *value != "NULL")
                << QString(row.key).toStdString();
        }
    }
    EXPECT_TRUE(printer->errors().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Models, AgainstSimulatedPrinter,
                         ::testing::Values("MV14", "MV18", "MV18X", "MV-KR5", "MV26", "MV28"));

TEST_F(PrinterProtocolFixture, SimulatedPrinterTakesTheSettings) {
    auto attached = sim::attachSimulatedPrinter(*bus, QStringLiteral("MV26"));
    ASSERT_TRUE(attached);
    device = attached->device;
    printer = createPrinter<RecordingPrinter>(*device);
    const auto frameCount = [&] {
        return static_cast<qsizetype>(attached->printer->receivedFrames().size());
    };
    settle(frameCount);
    // Set to 9 first, so the reset to 0 below shows as a change.
    attached->printer->changeState([](sim::PrinterState& state) { state.counters['M'] = 9; });

    printer->resetCounterM();
    // Flips the current option, so the expected value differs from the starting one either way.
    printer->setUsbISerial(!printer->usbISerial());
    settle(frameCount);
    drainMainQueue();

    EXPECT_EQ(attached->printer->state().counters.at('M'), 0U);
    EXPECT_EQ(attached->printer->state().usbSerialOption, printer->usbISerial());
    EXPECT_EQ(printer->usbISerialString(), printer->usbISerial() ? "Enabled" : "Disabled");
    EXPECT_EQ(alerts->alerts.size(), 1U);
    EXPECT_EQ(programsRun().size(), 1);
}
