#include <QComboBox>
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
