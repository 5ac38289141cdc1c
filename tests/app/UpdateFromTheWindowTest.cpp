#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "AppWindowFixture.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "ScopedEnvironmentVariable.h"
#include "Screenshots.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ApplicationTermination.h"
#include "sim/printer/PrinterDefaults.h"
#include "tests/common/ScriptedAlertPresenter.h"

// The update started from the window: the action, the row that stays while
// the printer is off the bus, and quitting in the middle.
namespace {

const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");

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
            // In the user's language, so the pictures can be taken in each.
            if (alert.buttons.size() == 2 &&
                alert.buttons.first() == platform::localized(QStringLiteral("Cancel")) &&
                alert.title == platform::localized(kFinalWarning)) {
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
    // Its details say how long its restart has taken of the most it may, and
    // its bar stays at the step of the restart.
    const QString note = model().restartNote(0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Restarting, \\d+ s of at most \\d+ s$"))
                    .match(note)
                    .hasMatch())
        << note.toStdString();
    const auto* details = window().findChild<QLabel*>(QStringLiteral("noSelectionMessage"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().startsWith(QStringLiteral("MV-KR5 ")))
        << details->text().toStdString();
    EXPECT_TRUE(details->text().contains(QStringLiteral("Firmware Version: 02.03")));
    EXPECT_TRUE(details->text().contains(QStringLiteral("Restarting, ")));
    EXPECT_TRUE(model()
                    .data(model().index(0, PrintersTableModel::printerStatus), Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("Restarting,")));
    EXPECT_EQ(model()
                  .data(model().index(0, PrintersTableModel::updateProgress),
                        PrintersTableModel::kUpdateStepRole)
                  .toInt(),
              static_cast<int>(FirmwareUpdateProgress::Step::enteringUpdateMode));
    saveScreenshot(window(), QStringLiteral("update-restarting.png"));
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
        // It names the printer being updated.
        EXPECT_TRUE(alerts->alerts.back().message.startsWith("Being updated: MV-KR5 TKR500104."))
            << what << ": " << alerts->alerts.back().message.toStdString();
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

// The Update column counts the steps in order with the time since the update
// began, and the firmware column names the image an MV-KR5 passes through
// for what it is.
TEST_F(UpdateFromTheWindow, TheUpdateColumnCountsItsStepsAndNamesTheIntermediateFirmware) {
    attachOutdated();
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    std::vector<int> steps;
    QStringList stepTexts;
    QStringList firmware;
    bool pictured = false;
    // Watches only while the test's own records live.
    const QObject watcher;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged, &watcher, [&] {
        const QModelIndex progress = model().index(0, PrintersTableModel::updateProgress);
        const QVariant step = model().data(progress, PrintersTableModel::kUpdateStepRole);
        if (step.isValid() && (steps.empty() || steps.back() != step.toInt())) {
            steps.push_back(step.toInt());
            stepTexts.push_back(model().data(progress, Qt::DisplayRole).toString());
            if (step.toInt() == static_cast<int>(FirmwareUpdateProgress::Step::writingFirmware) &&
                !std::exchange(pictured, true)) {
                saveScreenshot(window(), QStringLiteral("update-in-progress.png"));
            }
        }
        const QString version = shown(0, PrintersTableModel::firmwareVersion);
        if (firmware.isEmpty() || firmware.back() != version) {
            firmware.push_back(version);
        }
    });
    agreeToUpdates();
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] {
        return shown(0, PrintersTableModel::updateProgress) ==
               platform::localized(QStringLiteral("Updated"));
    }));

    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const QRegularExpression stepText(
        QStringLiteral("^Step [1-6] of 6 \u00b7 \\d+:\\d\\d \u00b7 \\S"));
    for (const QString& text : stepTexts) {
        EXPECT_TRUE(stepText.match(text).hasMatch()) << text.toStdString();
    }
    EXPECT_TRUE(firmware.contains(QStringLiteral("intermediate firmware")))
        << firmware.join(", ").toStdString();
    EXPECT_FALSE(firmware.contains(QString(FirmwareUpdateStatus::kIntermediateKR5Firmware)));
    EXPECT_EQ(firmware.back(), "02.06");
    // Ended, the cell holds the result and no bar.
    EXPECT_FALSE(model()
                     .data(model().index(0, PrintersTableModel::updateProgress),
                           PrintersTableModel::kUpdateStepRole)
                     .isValid());
}

// Past its return limit the printer keeps its row, its bar and its details,
// which say why the update waits and how long it has; its return then ends
// the update once.
TEST_F(UpdateFromTheWindow, APrinterPastItsReturnLimitKeepsItsRowWithTheMessage) {
    // Half a second, for this test alone.
    const struct ShortRestartLimit {
        const QString key = QStringLiteral("firmwareUpdateRestartLimitSeconds");
        ShortRestartLimit() { platform::UserDefaults::standard().setObject(0.5, key); }
        ~ShortRestartLimit() { platform::UserDefaults::standard().removeObject(key); }
    } shortLimit;
    const auto simulated = attachOutdated();
    simulated.printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.noReturn = true; });
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    agreeToUpdates();
    window().actions()->updateFirmware()->trigger();

    const auto* details = window().findChild<QLabel*>(QStringLiteral("noSelectionMessage"));
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(waitFor([&] {
        return controller().printers().empty() && rows() == 1 &&
               model().restartNote(0).startsWith("The printer has not come back.");
    })) << model().restartNote(0).toStdString();
    EXPECT_EQ(shown(0, PrintersTableModel::printerStatus), "Restarting ...");
    EXPECT_TRUE(shown(0, PrintersTableModel::updateProgress).endsWith("Waiting for the printer"))
        << shown(0, PrintersTableModel::updateProgress).toStdString();
    EXPECT_TRUE(model()
                    .data(model().index(0, PrintersTableModel::updateProgress),
                          PrintersTableModel::kUpdateStepRole)
                    .isValid());
    EXPECT_TRUE(details->text().contains("The printer has not come back.\nRestarting, "))
        << details->text().toStdString();
    EXPECT_TRUE(window().anyPrinterUpdating());

    simulated.printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.noReturn = false; });
    simulated.device->powerCycle();
    ASSERT_TRUE(waitFor([&] {
        return shown(0, PrintersTableModel::updateProgress) ==
               platform::localized(QStringLiteral("Updated"));
    })) << shown(0, PrintersTableModel::updateProgress).toStdString();
    EXPECT_EQ(rows(), 1);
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

    // The notice can be declined too: then nothing more is asked.
    EXPECT_EQ(alerts->alerts[0].buttons, (QStringList{"Continue", "Cancel"}));
    alerts->alerts.clear();
    alerts->answerer =
        [](const platform::AlertDescription&) -> std::optional<platform::AlertResponse> {
        return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, false};
    };
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] { return !alerts->alerts.empty(); }));
    drainMainQueue();
    EXPECT_EQ(alerts->alerts.size(), 1U);
    EXPECT_FALSE(window().anyPrinterUpdating());
}

// Before the user confirms, the final warning says when the update would go
// unrecorded, so that an interruption could not be carried on; with a
// history that takes records its text is as it always was.
TEST_F(UpdateFromTheWindow, TheFinalWarningSaysWhenTheUpdateCannotBeRecorded) {
    const QString kDamageWarning = QStringLiteral(
        "The printer may be permanently damaged if it is unplugged or loses power during the "
        "update process.");
    const QTemporaryDir folder;
    const struct Case {
        const char* name;
        const char* fault;
        QString message;
    } cases[] = {
        {"recorded", nullptr, kDamageWarning},
        {"full disk", "full",
         kDamageWarning +
             QStringLiteral("\n\nThe update history %1 cannot be written (database or disk is "
                            "full): if this update is interrupted, it cannot be carried on.")
                 .arg(folder.filePath(QStringLiteral("full disk.sqlite")))},
    };
    attachOutdated();
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Read as the history is made.
            std::optional<ScopedEnvironmentVariable> fault;
            if (c.fault) {
                fault.emplace(history::UpdateHistory::kFaultForTestsVariable, c.fault);
            }
            history::UpdateHistory::setSharedPath(
                folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sqlite")));
        }
        alerts->alerts.clear();
        window().actions()->updateFirmware()->trigger();
        ASSERT_TRUE(waitFor([&] {
            return std::any_of(alerts->alerts.begin(), alerts->alerts.end(),
                               [](const auto& alert) { return alert.title == kFinalWarning; });
        }));
        const auto warning =
            std::find_if(alerts->alerts.begin(), alerts->alerts.end(),
                         [](const auto& alert) { return alert.title == kFinalWarning; });
        EXPECT_EQ(warning->message, c.message);
        ASSERT_TRUE(waitFor([&] { return !window().anyPrinterUpdating(); }));
    }
}
