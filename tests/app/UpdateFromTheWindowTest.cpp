#include <gtest/gtest.h>

#include <QAction>
#include <QItemSelectionModel>

#include "AppWindowFixture.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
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

    // Agrees, and confirms the update.
    void agreeToUpdates() {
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
    }

    sim::SimulatedPrinterOnBus attachOutdated() {
        sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
        state.firmwareVersion = QStringLiteral("02.03");
        state.update.timings.timeScale = 0.1;
        const auto simulated = sim::attachSimulatedPrinter(*bus, state);
        EXPECT_TRUE(simulated);
        return *simulated;
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
};

}  // namespace

TEST_F(UpdateFromTheWindow, TheRowStaysMarkedWhileThePrinterRestarts) {
    const auto simulated = attachOutdated();
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    QAction* update = window().actions()->updateFirmware();
    EXPECT_TRUE(update->isEnabled());

    // Agree, confirm; quitting in the middle is cancelled.
    agreeToUpdates();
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
    EXPECT_EQ(simulated.printer->state().firmwareVersion, "02.06");
}

// The printer the user chose stays chosen while it restarts and when it
// returns as a new device, so the next action reaches it, not row 0.
TEST_F(UpdateFromTheWindow, TheChosenPrinterStaysSelectedThroughItsRestart) {
    attach().printer->changeState(
        [](sim::PrinterState& state) { state.firmwareVersion = "02.06"; });
    const auto chosen = attachOutdated();
    launch();
    ASSERT_TRUE(waitFor([&] {
        return rows() == 2 && shown(0, PrintersTableModel::firmwareVersion) == "02.06" &&
               shown(1, PrintersTableModel::firmwareVersion) == "02.03";
    }));
    settle();
    window().tableView()->selectionModel()->select(
        model().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    agreeToUpdates();
    window().actions()->updateFirmware()->trigger();

    ASSERT_TRUE(waitFor([&] { return controller().printers().size() == 1 && rows() == 2; }));
    // The other printer has the shipped version; the chosen one's row keeps its old one.
    EXPECT_EQ(shown(window().selectedRow(), PrintersTableModel::firmwareVersion), "02.03")
        << "while restarting";

    ASSERT_TRUE(waitFor([&] {
        const auto back = listed(chosen);
        return back && !back->inFirmwareUpdate() &&
               shown(1, PrintersTableModel::firmwareVersion) == "02.06";
    }));
    settle();
    EXPECT_EQ(window().selectedPrinter(), listed(chosen)) << "after its return";
    EXPECT_EQ(window().detailsView()->printer(), listed(chosen));
}
