/*
 * Drives the application delegate on AppWindowFixture's simulated bus. Launch must title the
 * window with the executable's name, store the bundle's short version in the user defaults and
 * localise the table headers. Menu localisation must reach submenus and tooltips. Termination,
 * whether asked for directly or reached by closing the last window, must log both of its steps,
 * and when asked for directly it must also empty the printer list.
 */
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "AppWindowFixture.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

using ApplicationLifecycle = AppWindowFixture;

TEST_F(ApplicationLifecycle, LaunchNamesTheWindowStoresTheVersionAndLocalisesTheHeaders) {
    const QString version = platform::Bundle::main()
                                .objectForInfoDictionaryKey("CFBundleShortVersionString")
                                .toString();
    ASSERT_FALSE(version.isEmpty());
    auto& defaults = platform::UserDefaults::standard();
    // Removing the stored version first means the launch must write it rather than find it left by
    // an earlier run.
    defaults.removeObject("CFBundleShortVersionString");

    launch();

    EXPECT_EQ(window().windowTitle(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(defaults.stringForKey("CFBundleShortVersionString"), version);
    const QStringList english = {"Model",          "Serial Number", "Firmware Version",
                                 "Printer Status", "USB Status",    "Update"};
    // Columns from model up to count are compared in order with the English list, offset so that
    // the model column maps to index 0.
    for (int column = PrintersTableModel::model; column < PrintersTableModel::count; ++column) {
        EXPECT_EQ(model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  platform::localized(english[column - PrintersTableModel::model]));
    }
}

TEST(LocalizeItemsInMenu, TranslatesTitlesAndToolTipsSubmenusIncluded) {
    const platform::Bundle german(platform::Bundle::defaultResourcePath(), "de_DE");
    QMenuBar menuBar;
    QMenu* printer = menuBar.addMenu("Printer");
    QAction* refresh = printer->addAction("Refresh Information");
    refresh->setToolTip("Re-attach");
    printer->addSeparator();
    QMenu* counters = printer->addMenu("Counters");
    QAction* resetA = counters->addAction("Reset Counter A");
    // A title with no German entry keeps its English text.
    QAction* untranslated = counters->addAction("Frobnicate");

    AppDelegate::localizeItemsInMenu(menuBar, german);

    EXPECT_EQ(printer->title(), "Drucker");
    EXPECT_EQ(refresh->text(), "Informationen aktualisieren");
    EXPECT_EQ(refresh->toolTip(), "Neu verbinden");
    EXPECT_EQ(counters->title(), "Zähler");
    EXPECT_EQ(resetA->text(), "Zähler A zurücksetzen");
    EXPECT_EQ(untranslated->text(), "Frobnicate");
}

TEST_F(ApplicationLifecycle, TerminationTakesDiscoveryDownAndEmptiesTheList) {
    attach();
    launch();
    // settle lets the attached printer's probe finish, so termination acts on a steady list.
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();

    EXPECT_TRUE(delegate->applicationShouldTerminate());

    EXPECT_TRUE(log.messages().contains("inside -[TBPrinters applicationShouldTerminate:]\n"));
    EXPECT_TRUE(log.messages().contains("inside -[TBPrinters prepareForTermination]\n"));
    EXPECT_TRUE(waitFor([&] { return rows() == 0; }));
    // A printer attached after termination must stay unlisted, because discovery no longer follows
    // the bus.
    attach();
    settle();
    EXPECT_EQ(rows(), 0);
}

TEST_F(ApplicationLifecycle, ClosingTheLastWindowQuitsThroughTermination) {
    EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed(qApp));
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed(nullptr));
    launch();
    window().show();

    // The close is queued, so it happens inside the event loop that exec starts and that closing
    // should then end.
    QTimer::singleShot(0, &window(), [this] { window().close(); });
    // Ends a run that closing the window did not end.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(10s);
    // An exit code of 0 means closing the window ended the loop; the limit's exit(1) would give 1.
    EXPECT_EQ(QApplication::exec(), 0);

    EXPECT_TRUE(log.messages().contains("inside -[TBPrinters applicationShouldTerminate:]\n"));
    EXPECT_TRUE(log.messages().contains("inside -[TBPrinters prepareForTermination]\n"));
}
