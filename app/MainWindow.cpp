#include "app/MainWindow.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <QCloseEvent>
#include <QDockWidget>
#include <algorithm>
#include <chrono>
#include "Classes/AdmittedModels.h"
#include "Classes/TBPrinters.h"

#include "Classes/TBUSBPrinterTVK.h"

#include "app/DiagnosticReportSaver.h"
#include "app/FirstContactBanners.h"
#include "app/PlainText.h"
#include "app/PrinterActions.h"
#include "app/PrinterDetailsView.h"
#include "app/PrintersTableModel.h"
#include "app/UpdateAll.h"
#include "app/UpdateHistoryView.h"
#include "app/UpdateProgressDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

using platform::NSLog;

namespace {

constexpr int kTablePictureSize = 40;
const QString kNoSelection = QStringLiteral("No printer selected");
constexpr std::chrono::milliseconds kFitColumnsDelay{150};
// Room for eight rows at the default size, and the panels' height until the
// user gives them one.
constexpr int kRowsShown = 8;
constexpr int kDefaultPanelHeight = 180;
constexpr int kShortestPanelHeight = 40;
constexpr int kTallestPanelHeight = 4000;
const QString kPanelHeightKey = QStringLiteral("simulatorPanelHeight");
// What a window manager's frame and title bar take around the window.
constexpr QSize kFrameAllowance{16, 48};

}  // namespace

MainWindow::MainWindow(std::shared_ptr<TBPrinters> controller, QWidget* parent)
    : QMainWindow(parent),
      _model(new PrintersTableModel(controller, this)),
      _table(new QTableView),
      _fitColumns(new QTimer(this)),
      _details(new PrinterDetailsView),
      _banners(new FirstContactBanners(controller)),
      _noPrinterMessage(new QLabel),
      _tableOrMessage(new QStackedWidget),
      _noSelectionMessage(new QLabel),
      _detailsOrMessage(new QStackedWidget),
      _updateAll(new UpdateAll([controller] { return controller->printers(); },
                               [controller] { return controller->printerProblems(); }, this)),
      _updateHistory(new UpdateHistoryView(this)),
      _reportSaver(new DiagnosticReportSaver(this, [this, controller] {
          return ReportSubject{controller->printers(), controller->printerProblems(),
                               _banners->usbFailure(), std::nullopt};
      })) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Printers"));

    _table->setObjectName(QStringLiteral("printersTable"));
    _table->setAccessibleName(platform::localized(QStringLiteral("Printers")));
    _table->setAccessibleDescription(platform::localized(
        QStringLiteral("The printers attached, one per row; the details of the one selected "
                       "are shown below.")));
    _table->setModel(_model);
    _table->setItemDelegateForColumn(PrintersTableModel::updateProgress,
                                     new UpdateProgressDelegate(_table));
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrow keys move between printers; Tab goes on to the details and
    // the panels, as in any form.
    _table->setTabKeyNavigation(false);
    _table->setIconSize(QSize(kTablePictureSize, kTablePictureSize));
    _table->setAlternatingRowColors(true);
    _table->setShowGrid(false);
    _table->verticalHeader()->hide();
    _table->verticalHeader()->setDefaultSectionSize(kTablePictureSize + 8);
    // Fitting the columns on every change would measure every row each time;
    // they are fitted at most once per interval, however many rows change.
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    _fitColumns->setSingleShot(true);
    _fitColumns->setInterval(kFitColumnsDelay);
    // The last column stretches to the table's edge.
    connect(_fitColumns, &QTimer::timeout, _table, [this] {
        for (int column = 0; column + 1 < _model->columnCount(); ++column) {
            _table->resizeColumnToContents(column);
        }
    });
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->horizontalHeader()->setMinimumSectionSize(kTablePictureSize + 8);

    auto* detailsArea = new QScrollArea;
    detailsArea->setWidget(_details);
    detailsArea->setWidgetResizable(true);
    detailsArea->setFrameShape(QFrame::NoFrame);
    _noPrinterMessage->setObjectName(QStringLiteral("noPrinterMessage"));
    _noPrinterMessage->setText(
        platform::localized(QStringLiteral(
            "No printer found: connect a printer of the family by USB and switch it on.")) +
        QStringLiteral("\n\n") +
        platform::localized(QStringLiteral(
            "To see the program work without one, choose Help > Try with a Simulated Printer.")));
    _noPrinterMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _noPrinterMessage->setWordWrap(true);
    _noPrinterMessage->setMargin(16);
    _tableOrMessage->addWidget(_noPrinterMessage);
    _tableOrMessage->addWidget(_table);
    auto* tableArea = new QWidget;
    auto* tableLayout = new QVBoxLayout(tableArea);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(_banners);
    tableLayout->addWidget(_tableOrMessage, 1);

    _noSelectionMessage->setObjectName(QStringLiteral("noSelectionMessage"));
    _noSelectionMessage->setText(platform::localized(kNoSelection));
    _noSelectionMessage->setWordWrap(true);
    // A restarting printer's name and firmware are shown in it.
    showPlainText(*_noSelectionMessage);
    _noSelectionMessage->setAlignment(Qt::AlignCenter);
    _detailsOrMessage->addWidget(_noSelectionMessage);
    _detailsOrMessage->addWidget(detailsArea);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("tableAndDetails"));
    splitter->addWidget(tableArea);
    splitter->addWidget(_detailsOrMessage);
    splitter->setChildrenCollapsible(false);
    // A taller window goes to the table.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    const int tableHeight = _table->horizontalHeader()->sizeHint().height() +
                            kRowsShown * _table->verticalHeader()->defaultSectionSize() +
                            2 * _table->frameWidth();
    const int detailsHeight = _details->sizeHint().height();
    splitter->setSizes({tableHeight, detailsHeight});
    setCentralWidget(splitter);

    _actions = new PrinterActions(
        *this, [this] { return selectedPrinter(); }, [this] { return anyPrinterUpdating(); });
    _actions->setPrintersUpdating([this] { return printersUpdating(); });
    _actions->setUpdateAll(
        [this, controller] {
            _updateAll->start(controller->printers(), selectedPrinters());
            _actions->selectionChanged();
        },
        [this] {
            if (_updateAll->running()) {
                return false;
            }
            for (int row = 0; row < numberOfRows(); ++row) {
                if (std::dynamic_pointer_cast<TBUSBPrinterTVK>(_model->printerAt(row))) {
                    return true;
                }
            }
            return false;
        });
    // The fix where it can be done: the model admitted from now on, and the
    // printer taken through admission again.
    _actions->setAdmitModel(
        [this, controller] {
            if (const PrinterProblem* problem = _model->notAdmittedAt(selectedRow())) {
                const PrinterProblem admitted = *problem;
                _admittedAt = admitted.locationID;
                AdmittedModels::admit(admitted.model);
                controller->reattachNotListed(admitted.service);
            }
        },
        [this] { return _model->notAdmittedAt(selectedRow()) != nullptr; });
    _actions->setShowUpdateHistory([this] {
        _updateHistory->show();
        _updateHistory->raise();
        _updateHistory->activateWindow();
    });
    _actions->setSaveDiagnosticReport([this] { _reportSaver->save(); });
    connect(_updateAll, &UpdateAll::finished, this, [this] { _actions->selectionChanged(); });

    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!_selectingRow && !_rowsLeaving) {
            tableViewSelectionDidChange();
        }
        selectionChanged();
    });
    // A selected row that leaves empties the selection without the user's
    // choice; the rows that stay are settled before row 0 is chosen.
    connect(_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { _rowsLeaving = true; });
    connect(_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        _rowsLeaving = false;
        printersChanged();
    });
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this] { printersChanged(); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { printersChanged(); });
    // The last column stretches and is never fitted: its clock ticking
    // during an update measures nothing.
    connect(_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.column() != PrintersTableModel::updateProgress) {
            fitColumnsSoon();
        }
    });
    connect(_model, &QAbstractItemModel::headerDataChanged, this, [this] { fitColumnsSoon(); });
    // A restarting printer's row turns back into the printer's: its actions return.
    connect(_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const int row = selectedRow();
                if (row < topLeft.row() || row > bottomRight.row()) {
                    return;
                }
                if (_details->printer() != selectedPrinter()) {
                    selectionChanged();
                } else if (!selectedPrinter()) {
                    showSelectionMessage();
                }
            });
    resizeWithinScreen({1100, tableHeight + detailsHeight + 120});
    printersChanged();
}

MainWindow::~MainWindow() = default;

int MainWindow::selectedRow() const {
    const QModelIndexList rows = _table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

int MainWindow::numberOfRows() const {
    return _model->rowCount();
}

void MainWindow::selectRow(int row) {
    if (row < 0 || row >= numberOfRows()) {
        return;
    }
    QScopedValueRollback<bool> selecting(_selectingRow, true);
    _table->selectionModel()->setCurrentIndex(
        _model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::setSelectedObject(const std::shared_ptr<TBUSBPrinter>& printer) {
    // A printer's change (a new firmware version) must not take the selection
    // from the printer the user chose.
    if (selectedRow() < 0) {
        selectRow(_model->rowOf(printer.get()));
    }
}

std::shared_ptr<TBUSBPrinter> MainWindow::selectedPrinter() const {
    return _model->printerAt(selectedRow());
}

std::vector<std::shared_ptr<TBUSBPrinter>> MainWindow::selectedPrinters() const {
    std::vector<std::shared_ptr<TBUSBPrinter>> printers;
    QModelIndexList rows = _table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& row : rows) {
        if (auto printer = _model->printerAt(row.row())) {
            printers.push_back(std::move(printer));
        }
    }
    return printers;
}

void MainWindow::tableViewSelectionDidChange() {
    NSLog(QStringLiteral("rows = %1; selected row = %2").arg(numberOfRows()).arg(selectedRow()));
    if (numberOfRows() > 0 && selectedRow() < 0) {
        NSLog(QStringLiteral("selecting row 0"));
        selectRow(0);
    }
}

bool MainWindow::anyPrinterUpdating() const {
    return _updateAll->running() || !printersUpdating().isEmpty();
}

QStringList MainWindow::printersUpdating() const {
    QStringList names;
    for (int row = 0; row < numberOfRows(); ++row) {
        const auto printer = _model->printerAt(row);
        // A row without its printer is one away for a restart of its update.
        if (printer && !printer->inFirmwareUpdate()) {
            continue;
        }
        const auto cell = [this, row](int column) {
            return _model->data(_model->index(row, column), Qt::DisplayRole).toString();
        };
        names.append(
            QStringLiteral("%1 %2")
                .arg(cell(PrintersTableModel::model), cell(PrintersTableModel::serialNumber))
                .trimmed());
    }
    return names;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!_actions->quitAgreed() && anyPrinterUpdating()) {
        event->ignore();
        _actions->quitAfterConfirming();
        return;
    }
    for (const QDockWidget* panel : findChildren<QDockWidget*>()) {
        if (panel->isVisible() && !panel->isFloating()) {
            platform::UserDefaults::standard().setObject(panel->height(), kPanelHeightKey);
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::addPanel(QDockWidget* panel) {
    addDockWidget(Qt::BottomDockWidgetArea, panel);
    // A height no screen has would make the window larger than any picture of it.
    const int height = static_cast<int>(platform::UserDefaults::standard().numberForKey(
        kPanelHeightKey, kDefaultPanelHeight, kShortestPanelHeight, kTallestPanelHeight));
    resizeWithinScreen({width(), this->height() + height});
    resizeDocks({panel}, {height}, Qt::Vertical);
    _actions->windowMenu()->addAction(panel->toggleViewAction());
}

// Larger than the screen's free area, the window's bottom (the panels) or
// its title bar would be out of reach; the table gives up the rows.
void MainWindow::resizeWithinScreen(QSize wanted) {
    if (const QScreen* shownOn = screen()) {
        wanted = wanted.boundedTo(shownOn->availableGeometry().size() - kFrameAllowance);
    }
    resize(wanted);
}

void MainWindow::fitColumnsSoon() {
    if (!_fitColumns->isActive()) {
        _fitColumns->start();
    }
}

void MainWindow::printersChanged() {
    fitColumnsSoon();
    _tableOrMessage->setCurrentWidget(numberOfRows() > 0 ? static_cast<QWidget*>(_table)
                                                         : _noPrinterMessage);
    if (_admittedAt) {
        for (int row = 0; row < numberOfRows(); ++row) {
            if (const auto printer = _model->printerAt(row);
                printer && printer->locationID() == *_admittedAt) {
                _admittedAt.reset();
                selectRow(row);
                break;
            }
        }
    }
    // Only an empty selection goes back to row 0, and only to a printer's
    // row: a printer not admitted is selected by the user alone.
    if (selectedRow() < 0 && _model->notAdmittedAt(0) == nullptr) {
        selectRow(0);
    }
    selectionChanged();
}

void MainWindow::selectionChanged() {
    const auto printer = selectedPrinter();
    _details->setPrinter(printer);
    _detailsOrMessage->setCurrentIndex(printer ? 1 : 0);
    showSelectionMessage();
    _actions->selectionChanged();
}

// In place of the details: how to admit a printer not admitted, where the
// restart of a printer off the bus mid-update stands, or that none is selected.
void MainWindow::showSelectionMessage() {
    const int row = selectedRow();
    const QString restartNote = _model->restartNote(row);
    if (const PrinterProblem* notAdmitted = _model->notAdmittedAt(row)) {
        _noSelectionMessage->setText(PrintersTableModel::howToAdmit(*notAdmitted));
    } else if (!restartNote.isEmpty()) {
        _noSelectionMessage->setText(
            QStringLiteral("%1\n%2\n\n%3")
                .arg(_model->nameOf(_model->keyAt(row)),
                     platform::localized(QStringLiteral("Firmware Version: %1"))
                         .arg(_model
                                  ->data(_model->index(row, PrintersTableModel::firmwareVersion),
                                         Qt::DisplayRole)
                                  .toString()),
                     restartNote));
    } else {
        _noSelectionMessage->setText(platform::localized(kNoSelection));
    }
}
