/*
 * Tests the Update History window against a shared update history that is filled through its begin
 * and finish calls. It checks that rows come newest first, that a combo box narrows them by serial
 * number, and that the list is read again when a progress event ends an update. It also checks
 * that an unreadable history gives one alert and no rows, and that Ctrl+W or Esc hides the window.
 * Each test launches the app window from the fixture, opens the view through the showUpdateHistory
 * action and reads its attempts model cell by cell.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "AppWindowFixture.h"
#include "Classes/FirmwareUpdateProgress.h"
#include "app/PrinterActions.h"
#include "app/UpdateHistoryView.h"
#include "history/UpdateHistory.h"
#include "platform/ui/AlertPresenter.h"
#include "tests/common/ScriptedAlertPresenter.h"

// The Update History window: the attempts newest first, narrowed by printer,
// read again when an update ends.
namespace {

// Adds helpers that write attempts straight into the shared history, before or after launch, so
// the view has something to read.
class UpdateHistoryWindow : public AppWindowFixture {
  protected:
    // An attempt of the printer with this serial number, closed with result unless none.
    static void record(const QString& serial, const QString& from,
                       std::optional<history::Result> result, const QString& message = {}) {
        const auto shared = history::UpdateHistory::shared();
        history::AttemptStart start;
        // The key is "KEY-" plus the serial, the same string the first test posts its progress
        // event under.
        start.deviceKey = QStringLiteral("KEY-") + serial;
        start.model = QStringLiteral("MV-KR5");
        start.printerSerial = serial;
        start.firmwareBefore = from;
        start.firmware = {QStringLiteral("MV-KR5 02.06.fw"), QStringLiteral("00")};
        const auto id = shared->begin(start);
        // On failure, ASSERT_TRUE returns only from this helper, and the test goes on with no
        // attempt written.
        ASSERT_TRUE(id);
        // With no result the attempt stays open, which the view lists as "In progress".
        if (result) {
            // The closing record carries the result and the reason shown in the reason column. It
            // also carries "02.06" as the firmware after, which fills the "to" column.
            shared->finish(*id, {*result, message, QStringLiteral("02.06"), QString()});
        }
    }

    // Collects the text of one column over every row of the view's attempts model, in display
    // order, so whole columns can be compared at once.
    static QStringList column(const UpdateHistoryView& view, UpdateHistoryView::Column column) {
        QStringList texts;
        for (int row = 0; row < view.attempts()->rowCount(); ++row) {
            texts.append(view.attempts()->item(row, column)->text());
        }
        return texts;
    }
};

}  // namespace

TEST_F(UpdateHistoryWindow, ListsTheAttemptsNewestFirstAndNarrowsThemByPrinter) {
    // Three closed attempts are written in this order. Newest first means the view shows them
    // reversed, with the second printer's 02.04 attempt at the top.
    record(QStringLiteral("TKR500001"), QStringLiteral("02.03"), history::Result::succeeded);
    record(QStringLiteral("TKR500002"), QStringLiteral("02.03"), history::Result::failed,
           QStringLiteral("The printer did not come back"));
    record(QStringLiteral("TKR500002"), QStringLiteral("02.04"), history::Result::succeeded);
    launch();
    window().actions()->showUpdateHistory()->trigger();
    UpdateHistoryView& view = *window().updateHistory();
    ASSERT_TRUE(view.isVisible());

    EXPECT_EQ(column(view, UpdateHistoryView::printerSerial),
              (QStringList{"TKR500002", "TKR500002", "TKR500001"}));
    EXPECT_EQ(column(view, UpdateHistoryView::from), (QStringList{"02.04", "02.03", "02.03"}));
    EXPECT_EQ(column(view, UpdateHistoryView::to), (QStringList{"02.06", "02.06", "02.06"}));
    EXPECT_EQ(column(view, UpdateHistoryView::result),
              (QStringList{"Updated", "Failed", "Updated"}));
    EXPECT_EQ(column(view, UpdateHistoryView::model), (QStringList{"MV-KR5", "MV-KR5", "MV-KR5"}));
    EXPECT_EQ(column(view, UpdateHistoryView::reason),
              (QStringList{"", "The printer did not come back", ""}));
    EXPECT_FALSE(view.attempts()->item(0, UpdateHistoryView::started)->text().isEmpty());
    EXPECT_FALSE(view.attempts()->item(0, UpdateHistoryView::ended)->text().isEmpty());

    // The filter holds "All Printers" and then each serial once, ascending here. Index 2 is
    // TKR500002 with two attempts, and index 1 is TKR500001 with one.
    QComboBox& filter = *view.printerFilter();
    ASSERT_EQ(filter.count(), 3);
    EXPECT_EQ(filter.itemText(0), "All Printers");
    EXPECT_EQ(filter.itemText(1), "TKR500001");
    EXPECT_EQ(filter.itemText(2), "TKR500002");
    filter.setCurrentIndex(2);
    EXPECT_EQ(column(view, UpdateHistoryView::from), (QStringList{"02.04", "02.03"}));
    filter.setCurrentIndex(1);
    EXPECT_EQ(column(view, UpdateHistoryView::result), (QStringList{"Updated"}));

    // An attempt that ends meanwhile appears; the printer chosen stays chosen.
    record(QStringLiteral("TKR500001"), QStringLiteral("02.06"), std::nullopt);
    // The open attempt alone is not yet shown. The cancelled event for its key makes the view read
    // the history again, after which the TKR500001 filter shows the new open row above the older
    // one.
    FirmwareUpdateProgress::post(QStringLiteral("KEY-TKR500001"),
                                 FirmwareUpdateProgress::Event::cancelled, QString());
    ASSERT_TRUE(waitFor([&] { return view.attempts()->rowCount() == 2; }));
    EXPECT_EQ(filter.currentText(), "TKR500001");
    EXPECT_EQ(column(view, UpdateHistoryView::result), (QStringList{"In progress", "Updated"}));
    filter.setCurrentIndex(0);
    // Back on all printers, the three earlier attempts plus the open one make four rows.
    EXPECT_EQ(view.attempts()->rowCount(), 4);

    // A picture is saved only when TB_SCREENSHOT_DIR names a folder, which is created first if
    // needed.
    if (const QString directory = qEnvironmentVariable("TB_SCREENSHOT_DIR"); !directory.isEmpty()) {
        QDir().mkpath(directory);
        EXPECT_TRUE(view.grab().save(directory + QStringLiteral("/update-history.png")));
    }
}

TEST_F(UpdateHistoryWindow, AHistoryThatCannotBeOpenedIsReportedOnceAndShowsNoRows) {
    // Its folder would have to be made inside a file.
    const QTemporaryDir directory;
    const QString file = directory.filePath(QStringLiteral("blocker"));
    QFile blocker(file);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    history::UpdateHistory::setSharedPath(file + QStringLiteral("/history.sqlite"));
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    launch();
    // The scripted presenter is installed only after launch, so it counts just the alerts from
    // opening and refreshing the view.
    platform::setAlertPresenter(alerts);

    window().actions()->showUpdateHistory()->trigger();
    UpdateHistoryView& view = *window().updateHistory();
    // Refreshing explicitly and draining the queue gives the view a second read, yet the test
    // still expects a single alert.
    view.refresh();
    drainMainQueue();
    // Cleared before the checks, so alerts raised afterwards are not recorded.
    platform::setAlertPresenter(nullptr);

    EXPECT_EQ(view.attempts()->rowCount(), 0);
    ASSERT_EQ(view.printerFilter()->count(), 1);
    EXPECT_EQ(view.printerFilter()->currentText(), "All Printers");
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts.front().title, "The update history cannot be read");
}

TEST_F(UpdateHistoryWindow, CtrlWAndEscCloseIt) {
    launch();
    UpdateHistoryView& view = *window().updateHistory();
    for (const QKeyCombination key :
         {QKeyCombination(Qt::ControlModifier, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        // The same view is shown again each round, since the previous key hid it.
        window().actions()->showUpdateHistory()->trigger();
        ASSERT_TRUE(view.isVisible());
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
        // The key press goes to the view's table rather than the view itself, so the shortcut must
        // work from inside it.
        QApplication::sendEvent(view.table(), &press);
        EXPECT_FALSE(view.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}
