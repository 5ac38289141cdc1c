/*
 * Exercises SimulatorPanel through its child widgets, which are found by object name, and checks
 * that each control changes the simulated printer the panel was given. The first test unplugs and
 * replugs the device, holds and releases its interface, sets a status code and attaches a second
 * model, judging each step by the fixture's row count or the printer's state. The second test sets
 * the firmware and the update settings, then changes the printer directly, to show that the state
 * label and the check box follow it without a click.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppWindowFixture.h"
#include "app/SimulatorPanel.h"

using SimulatorPanelTest = AppWindowFixture;

TEST_F(SimulatorPanelTest, ItsControlsActOnTheChosenPrinter) {
    const auto attached = attach();
    launch();
    SimulatorPanel panel(bus, {attached});
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    // ASSERT_NE inside this lambda returns only from the lambda, so a missing button fails with
    // its name and the test goes on instead of clicking a null pointer.
    const auto press = [&panel](const char* name) {
        auto* button = panel.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    };

    press("unplug");
    EXPECT_TRUE(waitFor([&] { return rows() == 0; }));
    press("plugIn");
    EXPECT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();  // the probe lets the interface go

    // The hold is checked right after the click with no wait, so taking and giving back the
    // interface must happen synchronously.
    press("holdInterface");
    EXPECT_TRUE(attached.device->anotherApplicationHolds());
    press("releaseInterface");
    EXPECT_FALSE(attached.device->anotherApplicationHolds());

    panel.findChild<QComboBox*>("statusCode")->setCurrentText("01300");
    press("setStatus");
    EXPECT_EQ(attached.printer->state().statusCode, "01300");

    panel.findChild<QComboBox*>("simulatedModel")->setCurrentText("MV-KR5");
    press("attachModel");
    EXPECT_TRUE(waitFor([&] { return rows() == 2; }));
    EXPECT_EQ(panel.printers().size(), 2U);
    settle();
}

TEST_F(SimulatorPanelTest, SetsUpdateSettingsAndShowsThePrintersState) {
    const auto attached = attach();
    SimulatorPanel panel(bus, {attached});
    auto* firmware = panel.findChild<QLineEdit*>("firmwareVersion");
    auto* updateMode = panel.findChild<QCheckBox*>("updateMode");
    auto* powerLoss = panel.findChild<QCheckBox*>("fault-power-loss");
    auto* state = panel.findChild<QLabel*>("printerState");
    ASSERT_TRUE(firmware && updateMode && powerLoss && state);
    EXPECT_EQ(firmware->text(), "02.03");
    EXPECT_TRUE(state->text().contains("Running, firmware 02.03")) << state->text().toStdString();

    firmware->setText("02.04");
    panel.findChild<QPushButton*>("setFirmware")->click();
    updateMode->click();
    powerLoss->click();
    // The printer's state is read right after the clicks with no wait, so each control changes it
    // synchronously.
    const sim::PrinterState printer = attached.printer->state();
    EXPECT_EQ(printer.firmwareVersion, "02.04");
    EXPECT_TRUE(printer.updateMode);
    EXPECT_TRUE(printer.update.faults.powerLoss);
    EXPECT_TRUE(state->text().contains("Firmware update mode, firmware 02.04"))
        << state->text().toStdString();

    // What the printer does by itself shows without a click.
    attached.printer->changeState([](sim::PrinterState& changed) {
        changed.updateMode = false;
        changed.tablesWritten = {"MV-KR5_300_0201.CWD"};
    });
    EXPECT_TRUE(waitFor([&] { return state->text().contains("MV-KR5_300_0201.CWD"); }));
    EXPECT_FALSE(updateMode->isChecked());
}
