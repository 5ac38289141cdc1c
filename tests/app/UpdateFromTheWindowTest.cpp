#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

#include "AppWindowFixture.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ApplicationTermination.h"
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

    std::ptrdiff_t quitQuestions() const {
        return std::count_if(alerts->alerts.begin(), alerts->alerts.end(),
                             [](const platform::AlertDescription& alert) {
                                 return alert.title == "A printer is being updated";
                             });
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
    // Every way out asks the one question; its "Cancel" keeps the program.
    window().show();
    const std::pair<const char*, std::function<void()>> waysOut[] = {
        {"Quit", [&] { window().actions()->quit()->trigger(); }},
        {"closing the window", [&] { window().close(); }},
        {"a dialog's Quit", [] { platform::terminateApplication(); }},
    };
    for (const auto& [what, leave] : waysOut) {
        const auto asked = quitQuestions();
        leave();
        ASSERT_TRUE(waitFor([&] { return quitQuestions() == asked + 1; })) << what;
        drainMainQueue();
        EXPECT_EQ(quitQuestions(), asked + 1) << what;
        EXPECT_EQ(alerts->alerts.back().buttons, (QStringList{"Cancel", "Quit Anyway"})) << what;
        EXPECT_TRUE(window().isVisible()) << what;
    }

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

// "Quit Anyway" ends the program: the window, closed by the quit, does not ask again.
TEST_F(UpdateFromTheWindow, QuitAnywayEndsTheProgramWhileAPrinterRestarts) {
    attachOutdated();
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    window().show();
    agreeToUpdates();
    const auto agree = alerts->answerer;
    alerts->answerer = [agree](const platform::AlertDescription& alert) {
        return alert.title == "A printer is being updated"
                   ? std::optional(platform::AlertResponse{platform::kAlertFirstButtonReturn + 1})
                   : agree(alert);
    };
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] { return controller().printers().empty() && rows() == 1; }));

    constexpr int kDeadlinePassed = 3;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(kDeadlinePassed); });
    deadline.start(10s);
    QTimer::singleShot(0, &window(), [&] { window().actions()->quit()->trigger(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(quitQuestions(), 1);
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
