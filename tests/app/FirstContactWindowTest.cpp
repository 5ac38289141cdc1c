/*
 * Tests what the window shows when it is empty or blocked: the placeholder messages with no
 * printer and no selection, one banner for each printer the user may not open, a banner for a
 * damaged update history, greyed rows for models not admitted and the action that admits them, and
 * a banner when USB cannot start while the simulated printer still works. Most tests use
 * AppWindowFixture on a simulated bus. WindowOnBackend instead builds the real UsbBackend and
 * AppDelegate, as the program does. A last test checks that each new English text has a German
 * translation that keeps its placeholders.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include "AppWindowFixture.h"
#include "ScopedEnvironmentVariable.h"
#include "app/FirstContactBanners.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
#include "app/SimulatorPanel.h"
#include "app/UpdateHistoryView.h"
#include "app/WindowBackend.h"
#include "frontend/UsbBackend.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/usb/libusb/LibusbContext.h"
#include "sim/printer/PrinterDefaults.h"

// What the window says when it has nothing to show or nothing it may touch.
namespace {

class FirstContactWindow : public AppWindowFixture {
  protected:
    // isVisibleTo asks whether the widget would be shown once the window is, so these checks hold
    // even while the window itself stays hidden.
    bool shows(const QWidget* widget) const { return widget->isVisibleTo(&window()); }

    // Banners are QLabels found by object name under the window's banner area, so the list's size
    // is the number of banners of that kind.
    QList<QLabel*> banners(const char* objectName) const {
        return window().banners()->findChildren<QLabel*>(QString::fromLatin1(objectName));
    }

    // Attaches a default MV-KR5 that refuses to be opened, which the window should report as a
    // permission problem and not list as a row.
    sim::SimulatedPrinterOnBus attachRefusing() {
        auto attached =
            sim::attachSimulatedPrinter(*bus, *sim::defaultPrinterState(QStringLiteral("MV-KR5")),
                                        /*refusesAccess=*/true);
        EXPECT_TRUE(attached);
        return *attached;
    }
};

}  // namespace

TEST_F(FirstContactWindow, WithoutAPrinterTheTableAndDetailsSaySo) {
    launch();
    EXPECT_TRUE(shows(window().noPrinterMessage()));
    EXPECT_FALSE(shows(window().tableView()));
    EXPECT_TRUE(window().noPrinterMessage()->text().contains(
        "connect a printer of the family by USB and switch it on"));
    EXPECT_TRUE(shows(window().noSelectionMessage()));
    EXPECT_EQ(window().noSelectionMessage()->text(), "No printer selected");
    EXPECT_FALSE(shows(window().detailsView()));

    // A printer replaces both; its departure brings them back.
    auto printer = attach();
    // Waits for the selection too, because the details view takes the place of its message only
    // once a printer is selected.
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && window().selectedPrinter(); }));
    EXPECT_TRUE(shows(window().tableView()));
    EXPECT_FALSE(shows(window().noPrinterMessage()));
    EXPECT_TRUE(shows(window().detailsView()));
    EXPECT_FALSE(shows(window().noSelectionMessage()));
    printer.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 0; }));
    EXPECT_TRUE(shows(window().noPrinterMessage()));
    EXPECT_TRUE(shows(window().noSelectionMessage()));
}

TEST_F(FirstContactWindow, APrinterTheUserMayNotOpenGetsOneBannerWithTheFix) {
    launch();
    const auto first = attachRefusing();
    ASSERT_TRUE(waitFor([&] { return banners("noAccessBanner").size() == 1; }));
    const QString text = banners("noAccessBanner").front()->text();
    for (const char* part :
         {"MV-KR5", "cannot be opened", "70-tbprinters.rules",
          "sudo udevadm control --reload && sudo udevadm trigger", "plug the printer in again"}) {
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << ": " << text.toStdString();
    }
    EXPECT_TRUE(shows(banners("noAccessBanner").front()));
    // A printer that cannot be opened gets no row in the table, only its banner.
    EXPECT_EQ(rows(), 0);

    // One banner per printer, each gone with its printer.
    const auto second = attachRefusing();
    ASSERT_TRUE(waitFor([&] { return banners("noAccessBanner").size() == 2; }));
    first.device->unplug();
    ASSERT_TRUE(waitFor([&] { return banners("noAccessBanner").size() == 1; }));
    second.device->unplug();
    ASSERT_TRUE(waitFor([&] { return banners("noAccessBanner").isEmpty(); }));
}

// Whatever first reads the update history finds it damaged: the file is
// moved aside and a new history started, and a banner names both, once.
TEST_F(FirstContactWindow, ADamagedUpdateHistoryGetsOneBannerNamingWhereItWent) {
    // The file holds 100 copies of one text line, so it exists and has content but is not a SQLite
    // database.
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("update-history.sqlite"));
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("not the update history\n").repeated(100));
    damaged.close();
    // Set before launch, so whatever opens the history first uses this file.
    history::UpdateHistory::setSharedPath(file);
    launch();
    // Launching alone does not read the history; the banner appears only once the history view is
    // opened.
    EXPECT_TRUE(banners("historyMovedAsideBanner").isEmpty());

    window().actions()->showUpdateHistory()->trigger();
    ASSERT_TRUE(waitFor([&] { return banners("historyMovedAsideBanner").size() == 1; }));
    // The moved file keeps the name and adds a suffix after "damaged-", matched here by wildcard;
    // exactly one such file must exist.
    const QStringList aside =
        QDir(folder.path()).entryList({QStringLiteral("update-history.sqlite.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(banners("historyMovedAsideBanner").front()->text(),
              QStringLiteral("The update history %1 was damaged (file is not a database): it was "
                             "moved to %2, and a new history was started.")
                  .arg(file, folder.filePath(aside.front())));
    EXPECT_TRUE(shows(banners("historyMovedAsideBanner").front()));

    // Reading the history again must not add a second banner for the same move.
    window().updateHistory()->refresh();
    drainMainQueue();
    EXPECT_EQ(banners("historyMovedAsideBanner").size(), 1);
}

TEST_F(FirstContactWindow, APrinterNotAdmittedIsListedGreyedWithHowToAdmitIt) {
    launch();
    const auto mv26 = attach(QStringLiteral("MV26"));
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    EXPECT_TRUE(shows(window().tableView()));
    EXPECT_EQ(shown(0, PrintersTableModel::model), "MV26");
    // A short cell; the sentence in the tool tip.
    EXPECT_EQ(shown(0, PrintersTableModel::printerStatus), "Not admitted");
    // The full advice is the tool tip of the status cell, read through the model's ToolTipRole.
    const QString howTo =
        model()
            .data(model().index(0, PrintersTableModel::printerStatus), Qt::ToolTipRole)
            .toString();
    EXPECT_TRUE(howTo.contains("--admit") && howTo.contains("MV26")) << howTo.toStdString();
    EXPECT_TRUE(howTo.contains("admittedModels")) << howTo.toStdString();
    // Greyed, not selected of itself, and nothing to show in the details.
    EXPECT_EQ(window().selectedRow(), -1);
    EXPECT_EQ(window().selectedPrinter(), nullptr);
    EXPECT_TRUE(shows(window().noSelectionMessage()));
    // With no row selected, the admit action has nothing to act on and stays disabled.
    EXPECT_FALSE(window().actions()->admitModel()->isEnabled());

    // An admitted printer comes first and is the one selected.
    attach();
    ASSERT_TRUE(waitFor([&] { return rows() == 2 && window().selectedPrinter(); }));
    EXPECT_EQ(shown(0, PrintersTableModel::model), "MV-KR5");
    EXPECT_EQ(shown(1, PrintersTableModel::model), "MV26");
    // Its row goes with it.
    mv26.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    EXPECT_EQ(shown(0, PrintersTableModel::model), "MV-KR5");
}

// The fix offered where it can be done: the keyboard reaches the row, its
// details say how to admit the model, and the action admits it and attaches
// the printer.
TEST_F(FirstContactWindow, ANotAdmittedPrinterIsAdmittedFromItsRow) {
    launch();
    attach();
    attach(QStringLiteral("MV26"));
    ASSERT_TRUE(waitFor([&] { return rows() == 2 && window().selectedPrinter(); }));
    window().show();
    window().tableView()->setFocus();
    // The key event is sent straight to the table and moves the selection from row 0 to the MV26
    // row, as a keyboard user would.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(window().tableView(), &down);
    ASSERT_EQ(window().selectedRow(), 1);
    EXPECT_TRUE(shows(window().noSelectionMessage()));
    EXPECT_TRUE(window().noSelectionMessage()->text().contains("--admit MV26"));
    // The window's own way first.
    EXPECT_TRUE(window().noSelectionMessage()->text().contains(
        "select its row and choose Printer > Admit This Model"))
        << window().noSelectionMessage()->text().toStdString();
    ASSERT_TRUE(window().actions()->admitModel()->isEnabled());

    window().actions()->admitModel()->trigger();
    // Admitting attaches the printer to the controller, so the controller then counts two printers
    // as well as the table showing two rows.
    ASSERT_TRUE(waitFor([&] { return controller().printers().size() == 2 && rows() == 2; }));
    EXPECT_EQ(shown(1, PrintersTableModel::model), "MV26");
    // The selection stays with the printer just admitted.
    ASSERT_TRUE(waitFor([&] { return window().selectedPrinter() != nullptr; }));
    EXPECT_EQ(window().selectedRow(), 1);
    EXPECT_EQ(window().selectedPrinter()->model(), "MV26");
    EXPECT_TRUE(platform::UserDefaults::standard()
                    .objectForKey("admittedModels")
                    .toStringList()
                    .contains("MV26"));
    // Removes the saved setting so that later tests start with MV26 not admitted.
    platform::UserDefaults::standard().removeObject("admittedModels");
}

namespace {

// The window on the front ends' own USB backend, as the program starts it.
class WindowOnBackend : public ::testing::Test {
  protected:
    // The delegate, and with it the window, is released before the backend the window was
    // connected to.
    void TearDown() override {
        delegate.reset();
        backend.reset();
    }

    void launch() {
        // An empty argument list, as when the program is started with no options.
        backend = std::make_unique<UsbBackend>(QStringList());
        delegate = std::make_unique<AppDelegate>();
        // Connected before applicationDidFinishLaunching runs, so the window is tied to the
        // backend from the moment it starts.
        connectWindowToBackend(delegate->window(), *backend);
        delegate->applicationDidFinishLaunching();
    }

    MainWindow& window() const { return delegate->window(); }
    int rows() const { return window().printersModel()->rowCount(); }
    static bool waitFor(const std::function<bool()>& condition) {
        // Runs the main queue until the condition holds or 10 seconds pass; returns false on
        // timeout.
        return platform::runMainQueueUntil(condition, 10s);
    }

    SystemLogRecorder log;
    std::unique_ptr<UsbBackend> backend;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace

TEST_F(WindowOnBackend, WithoutUsbOneBannerSaysSoAndTheSimulatorStillWorks) {
    // Makes libusb initialisation fail only for this test; the variable is restored when noUsb
    // goes out of scope.
    const ScopedEnvironmentVariable noUsb(
        platform::usb::libusb::LibusbContext::kFailInitForTestsVariable, "1");
    launch();
    ASSERT_TRUE(backend->usbFailure());
    const auto banners = window().banners()->findChildren<QLabel*>("usbUnavailableBanner");
    ASSERT_EQ(banners.size(), 1);
    EXPECT_TRUE(banners.front()->text().startsWith("USB is not available"))
        << banners.front()->text().toStdString();
    EXPECT_TRUE(banners.front()->isVisibleTo(&window()));

    QAction* trial = window().actions()->trySimulatedPrinter();
    ASSERT_TRUE(trial->isEnabled());
    trial->trigger();
    ASSERT_TRUE(waitFor([&] {
        const auto printer = window().selectedPrinter();
        // A firmware version means the simulated printer has answered its first probe, not just
        // that a row has appeared.
        return rows() == 1 && printer && printer->firmwareVersion();
    }));
    EXPECT_EQ(window().selectedPrinter()->model(), "MV-KR5");
    EXPECT_NE(window().findChild<SimulatorPanel*>(), nullptr);
}

TEST_F(WindowOnBackend, TryWithASimulatedPrinterAttachesAnotherMvKr5EachTime) {
    launch();
    // Either USB works and there is no banner, or USB failed and the banner is expected; simulated
    // printers must work in both cases.
    EXPECT_TRUE(window().banners()->findChildren<QLabel*>("usbUnavailableBanner").isEmpty() ||
                backend->usbFailure());
    QAction* trial = window().actions()->trySimulatedPrinter();
    trial->trigger();
    trial->trigger();
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    const auto printers = delegate->controller()->printers();
    ASSERT_TRUE(waitFor(
        [&] { return printers[0]->printerSerialNumber() && printers[1]->printerSerialNumber(); }));
    // Each trial printer gets its own serial number, so two triggers give two distinct printers
    // rather than one printer twice.
    EXPECT_NE(printers[0]->printerSerialNumber(), printers[1]->printerSerialNumber());
    // One panel drives both.
    const auto* panel = window().findChild<SimulatorPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->printers().size(), 2U);
}

TEST(FirstContactTexts, EveryNewTextHasAGermanTranslation) {
    // A bundle on the same resource folder that looks strings up in the German localisation.
    const platform::Bundle german(platform::Bundle::main().resourcePath(), QStringLiteral("de"));
    for (const char* english :
         {"No printer found: connect a printer of the family by USB and switch it on.",
          "To see the program work without one, choose Help > Try with a Simulated Printer.",
          "No printer selected",
          "USB is not available, so printers attached by USB cannot be found (%1). Simulated "
          "printers still work: choose Help > Try with a Simulated Printer.",
          "The %1 at USB %2 cannot be opened: you have no permission to use it. Install the udev "
          "rule %3 that comes with the program, then reload the rules with \"sudo udevadm control "
          "--reload && sudo udevadm trigger\" or plug the printer in again.",
          "Not admitted: select its row and choose %2 > %3, or start the program with --admit "
          "%1, or add %1 to the setting \"admittedModels\".",
          "Try with a Simulated Printer"}) {
        const QString key = QString::fromUtf8(english);
        const QString translated = german.localizedString(key);
        // A result equal to the English key counts as untranslated.
        EXPECT_NE(translated, key) << english;
        // The placeholders survive translation.
        for (const char* placeholder : {"%1", "%2", "%3"}) {
            // Each of %1, %2 and %3 must appear in the translation exactly when it appears in the
            // English, so arg() fills the same slots in both.
            EXPECT_EQ(translated.contains(QLatin1String(placeholder)),
                      key.contains(QLatin1String(placeholder)))
                << english;
        }
    }
}
