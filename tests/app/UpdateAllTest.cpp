/*
 * Runs Update All from the main window against simulated MV-KR5 printers on the fixture's bus,
 * with alerts captured by a scripted presenter instead of being shown. attachPrinters builds the
 * printers, launches the window, waits until every row shows its firmware and serial number, and
 * only then installs the presenter and an answerer that accepts the Update All agreement. The
 * tests then trigger actions, wait for the run to end and the report to come out, and check the
 * recorded alerts, the table cells, each simulated printer's state and the update history. Cases
 * cover all succeeding, one failing, cancelling, nothing to update, and a model that is not
 * admitted.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

#include "AppWindowFixture.h"
#include "ScopedEnvironmentVariable.h"
#include "Screenshots.h"
#include "app/PrinterActions.h"
#include "app/SheetAlertPresenter.h"
#include "app/UpdateAll.h"
#include "app/UpdateHistoryView.h"
#include "history/UpdateHistory.h"
#include "platform/ui/AlertPresenter.h"
#include "sim/printer/PrinterDefaults.h"
#include "tests/common/ScriptedAlertPresenter.h"

// Update All from the window: one agreement for the chosen printers, their
// updates side by side with a row each, and a report of every result.
namespace {

// Title of each printer's own final warning; Update All answers these itself, so the tests expect
// none to reach the presenter.
const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");
// Title of a single printer's failure alert, which still comes, as a sheet, for a printer that
// fails during Update All.
const QString kProblemReport = QStringLiteral("There was a problem with the firmware update!");

class UpdateAllFromTheWindow : public AppWindowFixture {
  protected:
    void TearDown() override {
        // The presenter is process-wide, so it is cleared here; otherwise the next test would
        // start with this fixture's scripted answers.
        platform::setAlertPresenter(nullptr);
        AppWindowFixture::TearDown();
    }

    // MV-KR5s with firmware 02.03 (02.06 is shipped), each with a serial number of its own.
    void attachPrinters(int count,
                        const std::function<void(int, sim::PrinterState&)>& adjust = {}) {
        for (int index = 0; index < count; ++index) {
            sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
            // Field width 5, base 10, zero fill: index 0 gives "TKR500001" and index 2 gives
            // "TKR500003", the serials the tests look for.
            state.serialNumber = QStringLiteral("TKR5%1").arg(index + 1, 5, 10, QLatin1Char('0'));
            // The simulated update runs at a tenth of its normal timings, so full updates fit in
            // the tests' waits.
            state.update.timings.timeScale = 0.1;
            // The adjuster runs after the defaults are set, so it can override the firmware
            // version, the faults or anything else per index.
            if (adjust) {
                adjust(index, state);
            }
            auto attached = sim::attachSimulatedPrinter(*bus, state);
            // A failed attach stops only this helper; the caller's later waits then fail on the
            // row count.
            ASSERT_TRUE(attached);
            simulated.push_back(*attached);
        }
        launch();
        // Rows appear before the printers have been read, so the wait also needs every row's
        // firmware and serial cells to be filled before the test begins.
        ASSERT_TRUE(waitFor([&] {
            if (rows() != count) {
                return false;
            }
            for (int row = 0; row < count; ++row) {
                if (shown(row, PrintersTableModel::firmwareVersion).isEmpty() ||
                    shown(row, PrintersTableModel::serialNumber).isEmpty()) {
                    return false;
                }
            }
            return true;
        }));
        settle();
        // Installed only after the window has settled, so nothing shown during start-up is
        // captured.
        platform::setAlertPresenter(alerts);
        // The user agrees to Update All; any other agreement is a fault.
        alerts->answerer =
            [](const platform::AlertDescription& alert) -> std::optional<platform::AlertResponse> {
            // Only the Update All agreement has a check box and no printer key; it is answered
            // with the second button and the box ticked. Every other alert gets no answer from
            // this answerer.
            if (alert.checkBox && !alert.printerKey) {
                return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, true};
            }
            return std::nullopt;
        };
    }

    // Searches by serial because the table's row order isn't relied on; returns -1 when no row
    // shows it.
    int rowOfSerial(const QString& serial) const {
        for (int row = 0; row < rows(); ++row) {
            if (shown(row, PrintersTableModel::serialNumber) == serial) {
                return row;
            }
        }
        return -1;
    }

    std::vector<platform::AlertDescription> alertsTitled(const QString& title) const {
        std::vector<platform::AlertDescription> found;
        std::copy_if(alerts->alerts.begin(), alerts->alerts.end(), std::back_inserter(found),
                     [&](const auto& alert) { return alert.title == title; });
        return found;
    }

    // An alert with a check box is taken as an agreement, whether for Update All or for a single
    // printer.
    std::vector<platform::AlertDescription> agreements() const {
        std::vector<platform::AlertDescription> found;
        std::copy_if(alerts->alerts.begin(), alerts->alerts.end(), std::back_inserter(found),
                     [](const auto& alert) { return alert.checkBox.has_value(); });
        return found;
    }

    // Every row's update ended, and the report is out.
    bool reported() const {
        // Both are needed: the run has stopped, and a report has been recorded. The title match
        // covers both "All printers were updated" and "2 of 3 printers were updated".
        return !window().updateAll()->running() &&
               std::any_of(alerts->alerts.begin(), alerts->alerts.end(), [](const auto& alert) {
                   return alert.title.contains("printers were updated");
               });
    }

    static bool waitForUpdates(const std::function<bool()>& condition) {
        // Allows up to 60 seconds, since whole firmware updates run even at the reduced time
        // scale.
        return platform::runMainQueueUntil(condition, 60s);
    }

    // Shared, because the platform holds the presenter while the tests read the alerts it
    // recorded.
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::vector<sim::SimulatedPrinterOnBus> simulated;
};

}  // namespace

TEST_F(UpdateAllFromTheWindow, OneAgreementUpdatesEveryPrinterAtOnce) {
    attachPrinters(3);
    // Open meanwhile, the history follows the updates as they end.
    window().actions()->showUpdateHistory()->trigger();
    QAction* updateAll = window().actions()->updateAll();
    ASSERT_TRUE(updateAll->isEnabled());
    updateAll->trigger();
    // The action is disabled as soon as the run starts, so a second Update All can't overlap it.
    EXPECT_FALSE(updateAll->isEnabled());

    // The updates run side by side, each row following its own.
    ASSERT_TRUE(waitForUpdates([&] {
        int updating = 0;
        for (const auto& printer : controller().printers()) {
            updating += printer->inFirmwareUpdate() ? 1 : 0;
        }
        bool everyRowShown = true;
        for (int row = 0; row < rows(); ++row) {
            everyRowShown =
                everyRowShown && !shown(row, PrintersTableModel::updateProgress).isEmpty();
        }
        return everyRowShown &&
               (updating == 3 || rows() > static_cast<int>(controller().printers().size()));
    }));
    for (int row = 0; row < rows(); ++row) {
        EXPECT_FALSE(shown(row, PrintersTableModel::updateProgress).isEmpty()) << row;
    }
    saveScreenshot(window(), QStringLiteral("update-all-progress.png"));
    // Quitting in the middle asks first (the scripted answer is Cancel).
    window().actions()->quitAfterConfirming();
    EXPECT_FALSE(alertsTitled(QStringLiteral("A printer is being updated")).empty());

    ASSERT_TRUE(waitForUpdates([&] { return reported(); }));
    // A single agreement for all three, with no printer key, and neither the final warnings nor
    // the per-printer success alerts reached the user.
    ASSERT_EQ(agreements().size(), 1u);
    const platform::AlertDescription agreement = agreements().front();
    EXPECT_FALSE(agreement.printerKey);
    EXPECT_TRUE(agreement.message.contains("These listed printers need an update"));
    EXPECT_TRUE(agreement.message.contains("This update tool is for the TVK KR5 printer"));
    EXPECT_TRUE(alertsTitled(kFinalWarning).empty());
    EXPECT_TRUE(alertsTitled(QStringLiteral("Firmware update was successful!")).empty());

    // The report is the last alert, recorded once every row's update had ended.
    const platform::AlertDescription report = alerts->alerts.back();
    EXPECT_EQ(report.title, "All printers were updated");
    for (const QString serial : {"TKR500001", "TKR500002", "TKR500003"}) {
        EXPECT_TRUE(agreement.message.contains("MV-KR5 " + serial + ", firmware 02.03 to 02.06"))
            << serial.toStdString();
        EXPECT_TRUE(report.message.contains("MV-KR5 " + serial + ": 02.03 to 02.06, Updated"))
            << report.message.toStdString();
    }

    // The table's firmware column is reread after the update, so the wait lasts until all three
    // rows show the new version.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < rows(); ++row) {
            if (shown(row, PrintersTableModel::firmwareVersion) != "02.06") {
                return false;
            }
        }
        return rows() == 3;
    }));
    for (int row = 0; row < rows(); ++row) {
        EXPECT_EQ(shown(row, PrintersTableModel::updateProgress), "Updated") << row;
    }
    // Each printer is left idle and given back.
    EXPECT_TRUE(waitFor([&] {
        for (int row = 0; row < rows(); ++row) {
            if (shown(row, PrintersTableModel::printerStatus) != "Idle" ||
                shown(row, PrintersTableModel::usbStatus) != "USB Available") {
                return false;
            }
        }
        return true;
    })) << shown(0, PrintersTableModel::printerStatus).toStdString()
        << " / " << shown(1, PrintersTableModel::printerStatus).toStdString() << " / "
        << shown(2, PrintersTableModel::printerStatus).toStdString() << " | "
        << shown(0, PrintersTableModel::usbStatus).toStdString() << " / "
        << shown(1, PrintersTableModel::usbStatus).toStdString() << " / "
        << shown(2, PrintersTableModel::usbStatus).toStdString();
    for (const auto& printer : simulated) {
        EXPECT_EQ(printer.printer->state().firmwareVersion, "02.06");
    }
    EXPECT_TRUE(waitFor([&] { return updateAll->isEnabled(); }));
    // One history attempt per printer, recorded while the history window was already open.
    EXPECT_EQ(window().updateHistory()->attempts()->rowCount(), 3);
    window().updateHistory()->hide();
    settle();
    saveScreenshot(window(), QStringLiteral("update-all-done.png"));

    saveAlertScreenshot(agreement, QStringLiteral("update-all-agreement.png"));
    saveAlertScreenshot(report, QStringLiteral("update-all-report.png"));
}

TEST_F(UpdateAllFromTheWindow, APrinterThatFailsIsReportedWhileTheOthersSucceed) {
    // The second comes back from its update with the firmware it had.
    attachPrinters(3, [](int index, sim::PrinterState& state) {
        // Only the second printer, TKR500002, keeps its old firmware after updating.
        state.update.faults.firmwareUnchanged = index == 1;
    });
    window().actions()->updateAll()->trigger();
    ASSERT_TRUE(waitForUpdates([&] { return reported(); }));

    const platform::AlertDescription report = alerts->alerts.back();
    // The title counts the successes against the printers that were started: 2 of 3.
    EXPECT_EQ(report.title, "2 of 3 printers were updated");
    EXPECT_TRUE(report.message.contains("MV-KR5 TKR500001: 02.03 to 02.06, Updated"));
    // Each printer's line says the firmware it reads back.
    EXPECT_TRUE(report.message.contains("MV-KR5 TKR500002: 02.03 to 02.03, Failed"))
        << report.message.toStdString();
    EXPECT_TRUE(report.message.contains("MV-KR5 TKR500003: 02.03 to 02.06, Updated"));
    // The failing printer's own problem report still came, as its sheet.
    const auto problems = alertsTitled(kProblemReport);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems.front().modality, platform::AlertModality::sheet);
    // The failure alert is tied to the failing printer's USB key, so it is that printer's sheet.
    EXPECT_EQ(problems.front().printerKey, listed(simulated[1])->keyUSBdevice());
    EXPECT_TRUE(alertsTitled(kFinalWarning).empty());

    ASSERT_TRUE(waitFor([&] {
        return rows() == 3 &&
               shown(rowOfSerial("TKR500001"), PrintersTableModel::firmwareVersion) == "02.06";
    }));
    EXPECT_EQ(shown(rowOfSerial("TKR500001"), PrintersTableModel::updateProgress), "Updated");
    EXPECT_EQ(shown(rowOfSerial("TKR500002"), PrintersTableModel::updateProgress), "Failed");
    EXPECT_EQ(shown(rowOfSerial("TKR500003"), PrintersTableModel::updateProgress), "Updated");
    EXPECT_EQ(simulated[1].printer->state().firmwareVersion, "02.03");

    // The history has the three attempts; the failing printer's is one of them.
    window().actions()->showUpdateHistory()->trigger();
    UpdateHistoryView& history = *window().updateHistory();
    EXPECT_EQ(history.attempts()->rowCount(), 3);
    saveScreenshot(history, QStringLiteral("update-history-after-update-all.png"));
    // Filtering by the failing serial leaves its one attempt out of the three.
    history.printerFilter()->setCurrentIndex(history.printerFilter()->findText("TKR500002"));
    ASSERT_EQ(history.attempts()->rowCount(), 1);
    EXPECT_EQ(history.attempts()->item(0, UpdateHistoryView::result)->text(), "Failed");

    // Afterwards, the printer's own update asks for its agreement again.
    alerts->answerer =
        [](const platform::AlertDescription& alert) -> std::optional<platform::AlertResponse> {
        if (alert.checkBox) {
            return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, false};
        }
        return std::nullopt;
    };
    window().selectRow(rowOfSerial("TKR500002"));
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] {
        return shown(rowOfSerial("TKR500002"), PrintersTableModel::updateProgress) == "Cancelled";
    }));
    // The earlier Update All agreement plus this printer's own one, which carries its key.
    ASSERT_EQ(agreements().size(), 2u);
    EXPECT_EQ(agreements().back().printerKey, listed(simulated[1])->keyUSBdevice());
}

// What Update All chooses, named in its agreement, and, since it answers
// each printer's final warning, whether the updates can be recorded;
// cancelling it starts nothing.
TEST_F(UpdateAllFromTheWindow, TheAgreementNamesTheChosenPrintersAndCancelStartsNothing) {
    // One row per scenario, all run in turn against the same three attached printers.
    struct Case {
        const char* name;
        // Rows selected besides the first; none leaves the selection at one row.
        std::vector<int> alsoSelected;
        const char* says;
        std::vector<const char*> named;
        std::vector<const char*> notNamed;
        // The history's test fault; none for one that takes records.
        const char* historyFault;
    };
    const Case cases[] = {
        // The third printer already runs the shipped firmware.
        {"OneSelectedTakesAllListed",
         {},
         "These listed printers",
         {"TKR500001", "TKR500002"},
         {"TKR500003"},
         nullptr},
        {"SeveralSelectedTakesThose",
         {1},
         "These selected printers",
         {"TKR500001", "TKR500002"},
         {"TKR500003"},
         nullptr},
        {"UnrecordedSaysSo",
         {},
         "These listed printers",
         {"TKR500001", "TKR500002"},
         {"TKR500003"},
         "full"},
    };
    // Each case writes its history to its own file in this temporary folder, so one case's records
    // or fault can't reach the next.
    const QTemporaryDir folder;
    attachPrinters(3, [](int index, sim::PrinterState& state) {
        if (index == 2) {
            state.firmwareVersion = QStringLiteral("02.06");
        }
    });
    // With the answerer cleared, only the scripted responses below answer alerts.
    alerts->answerer = {};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString historyFile =
            folder.filePath(QString::fromLatin1(row.name) + QStringLiteral(".sqlite"));
        {
            // Read as the history is made.
            std::optional<ScopedEnvironmentVariable> fault;
            if (row.historyFault) {
                fault.emplace(history::UpdateHistory::kFaultForTestsVariable, row.historyFault);
            }
            history::UpdateHistory::setSharedPath(historyFile);
        }
        // Cleared per case, so the single-alert check sees only this case's agreement.
        alerts->alerts.clear();
        window().selectRow(rowOfSerial("TKR500001"));
        for (const int other : row.alsoSelected) {
            // Adds whole rows to the selection that selectRow began, so the agreement speaks of
            // selected printers instead of listed ones.
            window().tableView()->selectionModel()->select(
                model().index(
                    rowOfSerial(QStringLiteral("TKR5%1").arg(other + 1, 5, 10, QLatin1Char('0'))),
                    0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The first button is Cancel.
        alerts->responses = {platform::AlertResponse{platform::kAlertFirstButtonReturn, true}};
        window().actions()->updateAll()->trigger();
        ASSERT_TRUE(waitFor([&] { return !window().updateAll()->running(); }));
        // Runs whatever is still queued so that any alert posted late is recorded before the count
        // is checked.
        drainMainQueue();
        // Exactly one alert: the agreement. Cancelling it must bring neither warnings nor a
        // report.
        ASSERT_EQ(alerts->alerts.size(), 1u);
        const QString message = alerts->alerts.front().message;
        // In each case TKR500003 is left out because it already runs 02.06, and the first two are
        // named.
        EXPECT_TRUE(message.contains(row.says)) << message.toStdString();
        for (const char* serial : row.named) {
            EXPECT_TRUE(message.contains(serial)) << serial;
        }
        for (const char* serial : row.notNamed) {
            EXPECT_FALSE(message.contains(serial)) << serial;
        }
        const QString unrecorded =
            QStringLiteral(
                "\n\nThe update history %1 cannot be written (database or disk is "
                "full): if this update is interrupted, it cannot be carried on.")
                .arg(historyFile);
        // The warning about an unwritable history ends the message only in the case that set the
        // fault.
        EXPECT_EQ(message.endsWith(unrecorded), row.historyFault != nullptr)
            << message.toStdString();
        // No printer started an update after Cancel, and the action is enabled again for the next
        // case.
        for (const auto& printer : controller().printers()) {
            EXPECT_FALSE(printer->inFirmwareUpdate());
        }
        EXPECT_TRUE(window().actions()->updateAll()->isEnabled());
    }
}

TEST_F(UpdateAllFromTheWindow, WithEveryPrinterUpToDateItSaysSo) {
    attachPrinters(
        2, [](int, sim::PrinterState& state) { state.firmwareVersion = QStringLiteral("02.06"); });
    // A printer of the family whose model is not admitted is named as left out.
    const auto mv26 = attach(QStringLiteral("MV26"));
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    window().actions()->updateAll()->trigger();
    // No update starts, so draining the queue is enough for the one alert to be recorded.
    drainMainQueue();
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts.front().title, "No printer needs an update");
    const QString message = alerts->alerts.front().message;
    // The MV26 is named, with its USB location, in the list of printers left out as not admitted.
    EXPECT_TRUE(
        message.contains("Left out, as their model is not admitted (Printer > Admit This "
                         "Model):\n• MV26 at USB "))
        << message.toStdString();
    // The run never starts when nothing needs an update.
    EXPECT_FALSE(window().updateAll()->running());
}

// The agreement names the printers it leaves out because their model is not
// admitted, and none of them is updated.
TEST_F(UpdateAllFromTheWindow, TheAgreementNamesThePrintersLeftOutAsNotAdmitted) {
    attachPrinters(1);
    const auto mv26 = attach(QStringLiteral("MV26"));
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    window().actions()->updateAll()->trigger();
    // The single admitted MV-KR5 is updated, so the run ends with a report.
    ASSERT_TRUE(waitForUpdates([&] { return reported(); }));
    const auto agreed = agreements();
    ASSERT_EQ(agreed.size(), 1u);
    EXPECT_TRUE(agreed.front().message.contains("TKR500001"))
        << agreed.front().message.toStdString();
    EXPECT_TRUE(agreed.front().message.contains("not admitted") &&
                agreed.front().message.contains("• MV26 at USB "))
        << agreed.front().message.toStdString();
    // The MV26 was never put into update mode and never written to.
    EXPECT_FALSE(mv26.printer->state().updateMode);
    EXPECT_TRUE(mv26.printer->state().tablesWritten.empty());
}
