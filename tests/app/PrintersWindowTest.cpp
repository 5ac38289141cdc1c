/*
 * Drives the printers window through AppWindowFixture. A typical test attaches simulated printers
 * to the bus, launches, waits until the table has the expected number of rows and settles before
 * checking. The tests cover how the selection behaves: row 0 by default, and the user's choice
 * kept through attaches, property changes and departures. They also check what the columns show,
 * the confirmation before a counter is reset, when an unplugged printer's row leaves compared with
 * its command queue, and the sizes of the splitter and panel. The log's messages are compared to
 * show which steps the window and controller took.
 */
#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>

#include "AppWindowFixture.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresenter.h"
#include "sim/printer/PrinterDefaults.h"
#include "tests/common/ScriptedAlertPresenter.h"

namespace {

// A printer that answers no firmware version has no firmware-version change
// that could move the selection.
void withoutFirmwareVersion(const sim::SimulatedPrinterOnBus& printer) {
    // With no reply to the firmware-version command, the printer's firmware stays unknown. In the
    // Update column test this is what leaves the cell empty.
    printer.printer->setFault(sim::PrinterCommand::infoFirmwareVersion, sim::ReplyFault::noReply);
}

}  // namespace

using PrintersWindow = AppWindowFixture;

TEST_F(PrintersWindow, ShowsAnEmptyListWithoutPrinters) {
    launch();
    settle();

    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(controller().printers().empty());
    // -1 means no row is selected. The details view then holds no printer.
    EXPECT_EQ(window().selectedRow(), -1);
    EXPECT_EQ(window().detailsView()->printer(), nullptr);
}

TEST_F(PrintersWindow, AFirstPrinterEndsSelectedInRow0AndASecondKeepsRow0) {
    const auto first = attach();
    launch();
    // Printers reach the table asynchronously after launch, so each test waits for the row count
    // before it looks at the selection.
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    EXPECT_EQ(window().selectedRow(), 0);
    EXPECT_EQ(window().detailsView()->printer(), listed(first));

    const auto second = attach();
    // The second printer answers no firmware version, so only its attach could move the selection
    // off row 0.
    withoutFirmwareVersion(second);
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    settle();
    EXPECT_EQ(window().selectedRow(), 0);
    EXPECT_EQ(window().selectedPrinter(), listed(first));
}

// Between updates the Update column says which printers need one: the
// shipped version for a printer behind it, "up to date" for one on it or
// newer, nothing while the printer's firmware is not known.
TEST_F(PrintersWindow, TheUpdateColumnSaysWhichPrintersNeedAnUpdate) {
    // Each printer starts from the MV-KR5 default state with its own serial and firmware. A failed
    // attach is reported with that serial.
    const auto attachOn = [this](const char* serial, const char* firmware) {
        sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
        state.serialNumber = QString::fromLatin1(serial);
        state.firmwareVersion = QString::fromLatin1(firmware);
        const auto attached = sim::attachSimulatedPrinter(*bus, state);
        EXPECT_TRUE(attached) << serial;
        return *attached;
    };
    attachOn("BEHIND", "02.03");
    attachOn("SAME", "02.06");
    attachOn("AHEAD", "02.10");
    // "UNREAD" has the same old firmware as "BEHIND" but gives no reply. Its empty cell therefore
    // comes from the version being unknown, not from the printer being current.
    withoutFirmwareVersion(attachOn("UNREAD", "02.03"));
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 4; }));
    settle();
    std::map<QString, QString> columns;
    // The map is keyed by serial number, so the comparison holds whatever order the rows come in.
    for (int row = 0; row < rows(); ++row) {
        columns[shown(row, PrintersTableModel::serialNumber)] =
            shown(row, PrintersTableModel::updateProgress);
    }
    // These expectations imply the shipped version is 02.06. 02.03 is behind it and gets "02.06
    // available", 02.06 equals it and 02.10 is ahead, so both read "up to date".
    const std::map<QString, QString> expected{{"BEHIND", "02.06 available"},
                                              {"SAME", "up to date"},
                                              {"AHEAD", "up to date"},
                                              {"UNREAD", ""}};
    EXPECT_EQ(columns, expected);
}

// The user's choice stands, so an action reaches the printer the user chose;
// only an emptied selection goes back to row 0.
TEST_F(PrintersWindow, ASelectionTheUserMakesStandsAndAnEmptyOneGoesBackToRow0) {
    for (int i = 0; i < 3; ++i) {
        // All three printers stay without a firmware version, so no version change moves the
        // selection while the cases run.
        withoutFirmwareVersion(attach());
    }
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    settle();

    // Each case makes one change to the selection. It then names the row, the printer and the
    // exact log lines that change must produce.
    struct Case {
        const char* what;
        std::function<void(QItemSelectionModel&)> select;
        int selectedRow;
        QStringList lines;
    } const cases[] = {
        {"row 2 chosen",
         [&](QItemSelectionModel& selection) {
             // ClearAndSelect with Rows replaces the selection with the whole of row 2, as a click
             // on the row would.
             selection.select(model().index(2, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
         },
         2,
         {"rows = 3; selected row = 2"}},
        {"selection cleared",
         [](QItemSelectionModel& selection) { selection.clearSelection(); },
         0,
         {"rows = 3; selected row = -1", "selecting row 0"}},
    };
    for (const Case& c : cases) {
        // Only the lines logged from this point are compared, so each case sees just its own
        // messages.
        const qsizetype before = log.messages().size();
        c.select(*window().tableView()->selectionModel());
        // In the cleared case the window first logs row -1 and then selects row 0 itself, so the
        // final row is 0.
        EXPECT_EQ(window().selectedRow(), c.selectedRow) << c.what;
        // The printer behind the selected row is checked as well as the row's index.
        EXPECT_EQ(window().selectedPrinter(), model().printerAt(c.selectedRow)) << c.what;
        EXPECT_EQ(log.messages().mid(before), c.lines) << c.what;
    }
}

// Both printers answer their firmware version, so each change below is one
// that used to move the selection.
TEST_F(PrintersWindow, TheUsersChoiceStaysThroughAttachesChangesAndDepartures) {
    const auto first = attach();
    const auto second = attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    settle();
    // A shown firmware version confirms the second printer answered. The version change made later
    // is therefore a real change of an already known value.
    ASSERT_FALSE(shown(1, PrintersTableModel::firmwareVersion).isEmpty());
    window().tableView()->selectionModel()->select(
        model().index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(window().selectedPrinter(), listed(second));
    int resets = 0;
    // Counting resets, and the number of rows each dataChanged spans, shows whether the model
    // reports changes row by row or rebuilds itself.
    QObject::connect(&model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QList<int> changedRowSpans;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                         changedRowSpans.append(bottomRight.row() - topLeft.row() + 1);
                     });

    const auto third = attach();
    ASSERT_TRUE(waitFor([&] { return rows() == 3; }));
    settle();
    EXPECT_EQ(window().selectedPrinter(), listed(second)) << "after an attach";

    // The simulated printer's firmware changes first. The app only learns of it when the listed
    // printer is asked for its version again.
    first.printer->changeState([](sim::PrinterState& state) { state.firmwareVersion = "02.10"; });
    std::dynamic_pointer_cast<TBUSBPrinterTVK>(listed(first))->getPrinterFirmwareVersion();
    ASSERT_TRUE(waitFor([&] { return shown(0, PrintersTableModel::firmwareVersion) == "02.10"; }));
    // The log line shows the printers controller observed the firmware-version change, so the
    // selection check after it follows a real change.
    drainMainQueue();
    EXPECT_TRUE(log.messages().contains(
        "-[TBPrinters observeValueForKeyPath:ofObject:change:context:] firmwareVersion"));
    EXPECT_EQ(window().selectedPrinter(), listed(second)) << "after a firmware-version change";

    // The first printer sits in row 0, so its departure moves the chosen printer up a row.
    first.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    EXPECT_EQ(window().selectedPrinter(), listed(second)) << "after a departure";
    // The chosen printer has moved from row 1 to row 0 and is still the one selected.
    EXPECT_EQ(window().selectedRow(), 0);

    second.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    // Once the chosen printer leaves, the selection falls to the one that remains.
    EXPECT_EQ(window().selectedPrinter(), listed(third)) << "after the chosen printer left";

    // Across the attach, the change and both departures there must be no reset, and every
    // dataChanged must cover exactly one row.
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(changedRowSpans.isEmpty());
    EXPECT_TRUE(std::all_of(changedRowSpans.begin(), changedRowSpans.end(), [](int span) {
        return span == 1;
    })) << "a change announces its own row only";
}

TEST_F(PrintersWindow, WritingThePrintersListChangesNothing) {
    attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    int resets = 0;
    QObject::connect(&model(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    // Setting the list from outside has no effect. The count, the rows and the reset counter stay
    // as they were, and the setter only logs that it was entered.
    controller().setPrinters({});
    settle();

    EXPECT_EQ(controller().printers().size(), 1U);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(log.messages().contains("inside -[TBPrinters setPrinters:]"));
}

TEST_F(PrintersWindow, AnUnpluggedPrinterLeavesOnlyAfterTheCommandsQueuedForIt) {
    const auto attached = attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    const auto printer = listed(attached);
    // This is the log line the controller writes when it starts removing this printer, built from
    // the printer's description.
    const QString removing =
        QStringLiteral("removing %1").arg(QString::fromUtf8(printer->descriptionUTF8()));

    // A command is queued on the printer's own queue and held at the gate. The queue is therefore
    // still busy when the device is unplugged.
    std::promise<void> gate;
    auto commandRan = std::make_shared<std::atomic<bool>>(false);
    printer->printerCommandQueue()->async([opened = gate.get_future().share(), commandRan] {
        opened.wait();
        *commandRan = true;
    });
    bool commandRanBeforeRemoval = false;
    // At the moment the row is removed, this records whether the queued command had already run.
    QObject::connect(&model(), &QAbstractItemModel::rowsRemoved,
                     [&] { commandRanBeforeRemoval = commandRan->load(); });

    attached.device->unplug();
    // Removal has begun, as the log shows, yet the row stays while the command is still waiting.
    ASSERT_TRUE(waitFor([&] { return log.messages().contains(removing); }));
    drainMainQueue();
    EXPECT_EQ(rows(), 1);

    // Opening the gate lets the command finish. Only after that may the row go, and the flag
    // confirms the command ran first.
    gate.set_value();
    ASSERT_TRUE(waitFor([&] { return rows() == 0; }));
    EXPECT_TRUE(commandRanBeforeRemoval);
}

TEST_F(PrintersWindow, EachPrinterLeavesOnlyWithItsOwnDeparture) {
    const auto first = attach();
    const auto second = attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
    settle();
    const auto firstPrinter = listed(first);

    second.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    // After the other printer leaves, the remaining one holds row 0 and keeps the selection.
    EXPECT_EQ(model().printerAt(0), firstPrinter);
    EXPECT_EQ(window().selectedPrinter(), firstPrinter);

    first.device->unplug();
    ASSERT_TRUE(waitFor([&] { return rows() == 0; }));
    // With the last printer gone, no row is selected and the details view holds no printer.
    EXPECT_EQ(window().selectedRow(), -1);
    EXPECT_EQ(window().detailsView()->printer(), nullptr);
}

TEST_F(PrintersWindow, RowsShowThePrintersPropertiesAsTheyChange) {
    const auto attached = attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();
    const sim::PrinterState state = attached.printer->state();

    EXPECT_EQ(shown(0, PrintersTableModel::model), "MV-KR5");
    EXPECT_EQ(shown(0, PrintersTableModel::serialNumber), state.serialNumber);
    EXPECT_EQ(shown(0, PrintersTableModel::firmwareVersion), state.firmwareVersion);
    // The status text is compared through localized, so the check holds in any language.
    EXPECT_EQ(shown(0, PrintersTableModel::printerStatus), platform::localized("Idle"));
    const QVariant picture =
        model().data(model().index(0, PrintersTableModel::picture), Qt::DecorationRole);
    EXPECT_FALSE(picture.value<QIcon>().isNull());

    // The probe has closed the interface, so another application gets it.
    ASSERT_TRUE(attached.device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::grant));
    // The row's USB status changes to busy only after the other application holds the interface.
    EXPECT_TRUE(waitFor([&] {
        return shown(0, PrintersTableModel::usbStatus) == platform::localized("USB Busy");
    }));

    // The simulator's status changes first. The row shows the new text only after
    // updatePrinterStatus asks the printer again.
    attached.printer->changeState([](sim::PrinterState& printer) { printer.statusCode = "01000"; });
    std::dynamic_pointer_cast<TBUSBPrinterTVK>(listed(attached))->updatePrinterStatus();
    EXPECT_TRUE(waitFor([&] {
        return shown(0, PrintersTableModel::printerStatus) == platform::localized("Cover Open");
    }));
}

TEST_F(PrintersWindow, RowsShowAPrintersTextsInert) {
    auto state = sim::defaultPrinterState(QStringLiteral("MV-KR5"));
    ASSERT_TRUE(state);
    // hostileStrings makes the simulator report texts carrying escape sequences, line breaks and
    // markup. The cells must match the raw strings below, with tags kept as text.
    state->hostileStrings = true;
    const auto attached = sim::attachSimulatedPrinter(*bus, std::move(*state));
    ASSERT_TRUE(attached);
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    settle();

    EXPECT_EQ(shown(0, PrintersTableModel::model), R"(MV-KR5\x1b[31m\x0d\x0aRED)");
    // startsWith is used because the serial number continues past this prefix.
    EXPECT_TRUE(shown(0, PrintersTableModel::serialNumber)
                    .startsWith(R"(TKR5\x1b[2K\ufffd\ufffd(X\x0aOK <b>bold</b>)"))
        << shown(0, PrintersTableModel::serialNumber).toStdString();
}

// A reset cannot be undone: it acts only after a confirmation that names the
// printer and the counter, and there is none to ask about without a printer.
TEST_F(PrintersWindow, ACounterResetActsOnlyAfterAConfirmationNamingPrinterAndCounter) {
    launch();
    settle();
    // With no printer there is nothing to reset, so the action starts disabled.
    EXPECT_FALSE(window().actions()->resetCounterA()->isEnabled());

    const auto attached = attach();
    ASSERT_TRUE(waitFor([&] { return window().actions()->resetCounterA()->isEnabled(); }));
    settle();
    // The scripted presenter answers alerts from its queue of responses and records each alert it
    // is asked to show.
    const auto alerts = std::make_shared<ScriptedAlertPresenter>();
    platform::setAlertPresenter(alerts);
    const QString serialNumber = attached.printer->state().serialNumber;

    // The first button declines and the one after it confirms. Counter B is declined and must keep
    // its count; counter A is confirmed and must fall to 0.
    struct Case {
        QAction* action;
        char counter;
        int button;
        bool reset;
    } const cases[] = {
        {window().actions()->resetCounterB(), 'B', platform::kAlertFirstButtonReturn, false},
        {window().actions()->resetCounterA(), 'A', platform::kAlertFirstButtonReturn + 1, true},
    };
    for (const Case& c : cases) {
        const std::uint32_t before = attached.printer->state().counters.at(c.counter);
        // A nonzero starting count makes a reset to 0 visible.
        ASSERT_NE(before, 0U);
        alerts->responses.push_back({c.button, false});
        c.action->trigger();
        // &c - cases + 1 is the case's position counting from 1. There is one alert after the
        // first case and two after the second.
        ASSERT_EQ(alerts->alerts.size(), static_cast<std::size_t>(&c - cases + 1));
        EXPECT_EQ(
            alerts->alerts.back().title,
            QStringLiteral("Reset counter %1 of MV-KR5 %2?").arg(c.counter).arg(serialNumber));
        if (c.reset) {
            EXPECT_TRUE(
                waitFor([&] { return attached.printer->state().counters.at(c.counter) == 0; }));
        } else {
            // After declining, queued work is let run, so any reset that had been sent would have
            // reached the printer before the check.
            drainMainQueue();
            settle();
            EXPECT_EQ(attached.printer->state().counters.at(c.counter), before) << c.counter;
        }
    }
    // Clears the global presenter so later tests do not get this scripted one.
    platform::setAlertPresenter(nullptr);
}

// The table gets the room: eight rows at the default size, more when the
// splitter is dragged down; a panel opens at the height the user last gave it.
TEST_F(PrintersWindow, TheTableShowsEightRowsAndAPanelKeepsItsHeight) {
    attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    constexpr int kRemembered = 150;
    // The remembered height is written before the panel is added, so the panel opens with it.
    platform::UserDefaults::standard().setObject(kRemembered, "simulatorPanelHeight");
    auto* panel = new QDockWidget("Simulator");
    panel->setWidget(new QLabel("panel"));
    window().addPanel(panel);
    window().show();
    ASSERT_TRUE(waitFor([&] { return window().tableView()->isVisible(); }));

    QTableView& table = *window().tableView();
    const int rowHeight = table.verticalHeader()->defaultSectionSize();
    // The check is at least eight rows, since the window may give the table more room than that.
    EXPECT_GE(table.viewport()->height(), 8 * rowHeight);
    EXPECT_NEAR(panel->height(), kRemembered, 8);

    auto* splitter = window().findChild<QSplitter*>("tableAndDetails");
    ASSERT_NE(splitter, nullptr);
    const int before = table.viewport()->height();
    // Moves one row height from the details side to the table. The table's viewport must grow by
    // exactly that amount.
    splitter->setSizes({splitter->sizes()[0] + rowHeight, splitter->sizes()[1] - rowHeight});
    EXPECT_EQ(table.viewport()->height(), before + rowHeight);

    // After the panel is resized and the window closed, the stored value must equal the height the
    // panel actually ended with.
    window().resizeDocks({panel}, {kRemembered + 20}, Qt::Vertical);
    ASSERT_TRUE(window().close());
    EXPECT_EQ(platform::UserDefaults::standard().objectForKey("simulatorPanelHeight").toLongLong(),
              panel->height());
}

// A panel height no screen has, as a damaged or edited settings file may
// hold, reads as the default height: the window stays one a screen can show.
TEST_F(PrintersWindow, APanelHeightNoScreenHasReadsAsTheDefault) {
    attach();
    launch();
    ASSERT_TRUE(waitFor([&] { return rows() == 1; }));
    platform::UserDefaults::standard().setObject(99999999, "simulatorPanelHeight");
    auto* panel = new QDockWidget("Simulator");
    panel->setWidget(new QLabel("panel"));
    window().addPanel(panel);
    window().show();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    // The default height is 180, within 8 pixels, and the window stays under 2000 pixels tall.
    EXPECT_NEAR(panel->height(), 180, 8);
    EXPECT_LT(window().height(), 2000);
    // Removes the setting so later tests do not start with it.
    platform::UserDefaults::standard().removeObject("simulatorPanelHeight");
}
