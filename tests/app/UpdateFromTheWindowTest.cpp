#include <gtest/gtest.h>

#include <QAction>

#include "AppWindowFixture.h"
#include "app/PrinterActions.h"
#include "platform/ui/AlertPresenter.h"
#include "sim/printer/PrinterDefaults.h"
#include "tests/common/ScriptedAlertPresenter.h"

// The update started from the window: the action, the row that stays while
// the printer is off the bus, and quitting in the middle.
namespace {

class UpdateFromTheWindow : public AppWindowFixture {
  protected:
    void TearDown() override {
        platform::setAlertPresenter(nullptr);
        AppWindowFixture::TearDown();
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
};

}  // namespace

TEST_F(UpdateFromTheWindow, TheRowStaysMarkedWhileThePrinterRestarts) {
    sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
    state.firmwareVersion = QStringLiteral("02.03");
    state.update.timings.timeScale = 0.1;
    const auto simulated = sim::attachSimulatedPrinter(*bus, state);
    ASSERT_TRUE(simulated);
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    QAction* update = window().actions()->updateFirmware();
    EXPECT_TRUE(update->isEnabled());

    // Agree, confirm; quitting in the middle is cancelled.
    platform::setAlertPresenter(alerts);
    alerts->answerer =
        [](const platform::AlertDescription& alert) -> std::optional<platform::AlertResponse> {
        if (alert.checkBox) {
            return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, true};
        }
        if (alert.buttons.size() == 2 && alert.buttons.first() == "Cancel" &&
            alert.title.startsWith("-- Warning --")) {
            return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, false};
        }
        return std::nullopt;
    };
    update->trigger();

    // Off the bus, the printer keeps its row, marked as restarting.
    ASSERT_TRUE(waitFor([&] { return controller().printers().empty() && rows() == 1; }));
    EXPECT_EQ(shown(0, PrintersTableModel::printerStatus), "Restarting ...");
    EXPECT_EQ(shown(0, PrintersTableModel::model), "MV-KR5");
    EXPECT_FALSE(model()
                     .data(model().index(0, PrintersTableModel::printerStatus), Qt::DecorationRole)
                     .isNull());
    EXPECT_TRUE(window().anyPrinterUpdating());
    window().actions()->quitAfterConfirming();
    ASSERT_TRUE(waitFor([&] {
        return !alerts->alerts.empty() &&
               alerts->alerts.back().title == "A printer is being updated";
    }));
    EXPECT_EQ(alerts->alerts.back().buttons, (QStringList{"Cancel", "Quit Anyway"}));

    // Back with the new firmware: one row, the update over, the action enabled again.
    ASSERT_TRUE(waitFor([&] {
        const auto printers = controller().printers();
        return printers.size() == 1 && rows() == 1 && !printers.front()->inFirmwareUpdate() &&
               shown(0, PrintersTableModel::firmwareVersion) == "02.06";
    }));
    settle();
    EXPECT_TRUE(waitFor([&] { return update->isEnabled(); }));
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.06");
}

// Before the agreement the window says plainly that the shipped firmware,
// already installed, is installed again.
TEST_F(UpdateFromTheWindow, APrinterOnTheShippedFirmwareIsToldItIsInstalledAgain) {
    sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
    state.firmwareVersion = QStringLiteral("02.06");
    ASSERT_TRUE(sim::attachSimulatedPrinter(*bus, state));
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.06"; }));
    settle();

    // Agreed, then cancelled at the final warning.
    platform::setAlertPresenter(alerts);
    alerts->answerer =
        [](const platform::AlertDescription& alert) -> std::optional<platform::AlertResponse> {
        if (alert.checkBox) {
            return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, true};
        }
        return std::nullopt;
    };
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] { return alerts->alerts.size() >= 3; }));
    EXPECT_EQ(alerts->alerts[0].title,
              "This printer already has 02.06; it will be installed again.");
    EXPECT_TRUE(alerts->alerts[1].checkBox.has_value());
    EXPECT_TRUE(alerts->alerts[2].title.startsWith("-- Warning --"));
    EXPECT_TRUE(waitFor([&] { return !window().anyPrinterUpdating(); }));
}
