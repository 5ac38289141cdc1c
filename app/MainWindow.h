#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Classes/TBPrintersView.h"

class DiagnosticReportSaver;
class FirstContactBanners;
class PrinterActions;
class PrinterDetailsView;
class PrintersTableModel;
class QDockWidget;
class QLabel;
class QStackedWidget;
class QTableView;
class QTimer;
class TBPrinters;
class UpdateAll;
class UpdateHistoryView;

// The one window: the printers table bound to TBPrinters' list, the selected
// printer's details below it, menus and tool bar. Without a printer the table
// gives way to a sentence saying how to attach one, and the details to "No
// printer selected"; notes the user must act on sit above the table. It is the controller's
// view; the selection stays on the printers the user chose, and only an empty
// one goes to the first row. Several rows can be selected for Update All; the
// details show the first.
class MainWindow final : public QMainWindow, public TBPrintersView {
    Q_OBJECT

  public:
    explicit MainWindow(std::shared_ptr<TBPrinters> controller, QWidget* parent = nullptr);
    ~MainWindow() override;

    int selectedRow() const override;
    int numberOfRows() const override;
    void selectRow(int row) override;
    void setSelectedObject(const std::shared_ptr<TBUSBPrinter>& printer) override;

    // Null while no row is selected.
    std::shared_ptr<TBUSBPrinter> selectedPrinter() const;
    std::vector<std::shared_ptr<TBUSBPrinter>> selectedPrinters() const;
    // The table's notice of a selection the user made: the user's choice
    // stands; only an empty selection goes back to row 0.
    void tableViewSelectionDidChange();
    // A printer in its update, or several between their agreement and their report.
    bool anyPrinterUpdating() const;
    // By model and serial number, as the table shows them.
    QStringList printersUpdating() const;

    // A panel below the details, at the height the user last gave it; Window
    // menu shows and hides it.
    void addPanel(QDockWidget* panel);

    QTableView* tableView() const { return _table; }
    PrintersTableModel* printersModel() const { return _model; }
    PrinterDetailsView* detailsView() const { return _details; }
    PrinterActions* actions() const { return _actions; }
    FirstContactBanners* banners() const { return _banners; }
    UpdateAll* updateAll() const { return _updateAll; }
    UpdateHistoryView* updateHistory() const { return _updateHistory; }
    DiagnosticReportSaver* reportSaver() const { return _reportSaver; }
    // Stands in for the table while it has no rows.
    QLabel* noPrinterMessage() const { return _noPrinterMessage; }
    // Stands in for the details while no printer is selected.
    QLabel* noSelectionMessage() const { return _noSelectionMessage; }

  protected:
    // Closing the window quits; during an update only after asking.
    void closeEvent(QCloseEvent* event) override;

  private:
    void selectionChanged();
    void showSelectionMessage();
    // Rows came or went: the selection stays, and is never left empty.
    void printersChanged();
    void fitColumnsSoon();
    void resizeWithinScreen(QSize wanted);

    PrintersTableModel* _model;
    QTableView* _table;
    QTimer* _fitColumns;
    PrinterDetailsView* _details;
    FirstContactBanners* _banners;
    QLabel* _noPrinterMessage;
    QStackedWidget* _tableOrMessage;
    QLabel* _noSelectionMessage;
    QStackedWidget* _detailsOrMessage;
    PrinterActions* _actions;
    UpdateAll* _updateAll;
    UpdateHistoryView* _updateHistory;
    DiagnosticReportSaver* _reportSaver;
    // Set while the program itself selects, so only the user's choices reach
    // tableViewSelectionDidChange.
    bool _selectingRow = false;
    // Set while rows leave the table.
    bool _rowsLeaving = false;
    // The USB place of a printer whose model was just admitted: its row,
    // once it is a printer's, takes the selection it had as a model's.
    std::optional<std::uint32_t> _admittedAt;
};
