#include <gtest/gtest.h>

#include "WholeUpdateFixture.h"

// The whole update through the real classes, discovery included, against
// the simulated printer: it leaves the bus and returns twice, and the report
// tells what the printer reads back.
namespace {

using WholeUpdate = WholeUpdateFixture;

}  // namespace

// From 02.03 the MV-KR5 passes through its intermediate firmware, so this
// also carries the update over the third return.
TEST_F(WholeUpdate, AnMVKR5From0203EndsRunningTheShippedFirmwareWithItsTables) {
    discoverKR5();
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.last(), "succeeded") << alertTitles().join('|').toStdString();
    EXPECT_GE(events.count("returned"), 3);
    const auto report = alertTitled(QStringLiteral("Firmware update was successful!"));
    ASSERT_TRUE(report) << alertTitles().join('|').toStdString();
    EXPECT_EQ(report->message, "Firmware version updated from 02.03 to 02.06");
    EXPECT_EQ(report->buttons, QStringList{"Finish"});

    const sim::PrinterState state = simulated->printer->state();
    EXPECT_EQ(state.firmwareVersion, "02.06");
    EXPECT_FALSE(state.updateMode);
    EXPECT_EQ(state.tablesWritten, (QStringList{"MV-KR5_300_0201.CWD", "MV-KR5_600_0100.CWD"}));
    // What the window shows is what the printer reads back.
    const auto updated = listed();
    ASSERT_TRUE(updated);
    EXPECT_TRUE(waitFor([&] {
        return updated->firmwareVersion() == "02.06" && !updated->inFirmwareUpdate() &&
               updated->colorTableVersion() == state.colourTables.front().version;
    }));
}

// Power lost while programming: the printer is back in its update mode with
// its old firmware. No success is reported and no table is sent; the update
// is offered again, and with the power back it completes.
TEST_F(WholeUpdate, APowerLossIsReportedAndTheUpdateIsOfferedAgain) {
    discoverKR5([](sim::PrinterState& state) { state.update.faults.powerLoss = true; });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    // Agree and confirm; a printer found in update mode is first ignored.
    AlertResponse foundInUpdateMode = kFirstButton;
    alerts->answerer =
        [&](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        if (alert.title == kFinalWarning) {
            return kSecondButton;
        }
        if (alert.title == "Attention:") {
            return foundInUpdateMode;
        }
        return std::nullopt;
    };
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.filter("succeeded").size(), 0);
    EXPECT_TRUE(events.contains("failed"));
    EXPECT_FALSE(alertTitled(QStringLiteral("Firmware update was successful!")));
    const auto problem =
        alertTitled(QStringLiteral("There was a problem with the firmware update!"));
    ASSERT_TRUE(problem) << alertTitles().join('|').toStdString();
    EXPECT_EQ(problem->message, "Previous firmware version: 02.03 current version: 02.03");
    // The update is offered again for the printer still in its update mode.
    ASSERT_TRUE(waitFor([&] {
        return alertTitles().count("Attention:") == 2 &&
               alertTitles().contains("Please power-cycle this printer");
    })) << alertTitles().join('|').toStdString();
    EXPECT_TRUE(simulated->printer->state().updateMode);
    EXPECT_TRUE(simulated->printer->state().tablesWritten.isEmpty());

    // With the power staying on, the update offered again completes.
    events.clear();
    simulated->printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.powerLoss = false; });
    foundInUpdateMode = kSecondButton;
    simulated->device->powerCycle();
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString() << " " << alertTitles().join('|').toStdString();
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.06");
}

TEST_F(WholeUpdate, APrinterThatDoesNotComeBackIsReportedWithWhatToDo) {
    platform::UserDefaults::standard().setObject(
        0.5, QStringLiteral("firmwareUpdateRestartLimitSeconds"));
    discoverKR5([](sim::PrinterState& state) { state.update.faults.noReturn = true; });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.last(), "failed");
    const auto notBack = alertTitled(QStringLiteral("The printer has not come back"));
    ASSERT_TRUE(notBack) << alertTitles().join('|').toStdString();
    EXPECT_EQ(notBack->message, "Power-cycle the printer. The update goes on when it returns.");
}
