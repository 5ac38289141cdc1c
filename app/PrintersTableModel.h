#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

#include "Classes/TBPrinters.h"
#include "platform/foundation/Subscription.h"

class TBUSBPrinter;

// The printers table's rows: TBPrinters' printers list, one row per printer,
// following the list's change notices and each printer's property notices.
// A change of the list resets the model, as the window's array controller
// does not preserve its selection. Printers of the family that this run does
// not admit follow, greyed, saying how to admit them. The last column follows
// each printer's update, by its device key, from step to ending.
class PrintersTableModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column {
        picture,
        model,
        serialNumber,
        firmwareVersion,
        printerStatus,
        usbStatus,
        updateProgress,
        count
    };

    explicit PrintersTableModel(std::shared_ptr<TBPrinters> controller, QObject* parent = nullptr);
    ~PrintersTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Horizontal header titles can be replaced, as the launch-time localisation does.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // Null outside the rows, and for a printer restarting during its update.
    std::shared_ptr<TBUSBPrinter> printerAt(int row) const;
    // Rows of printers off the bus in the middle of their update.
    bool hasRestartingRows() const { return !_restarting.empty(); }
    // -1 when the printer has no row.
    int rowOf(const TBUSBPrinter* printer) const;

  private:
    // A printer that left the bus in the middle of its update: its row stays,
    // marked as restarting, until it returns or its update ends.
    struct RestartingRow {
        QString key;
        QString model;
        QString serialNumber;
        QString firmwareVersion;
    };

    void printersDidChange();
    void printerProblemsDidChange();
    const PrinterProblem* notAdmittedRowAt(int row) const;
    static QVariant notAdmittedData(const PrinterProblem& problem, int column, int role);
    void keepRestartingRows(const TBPrinters::PrinterList& previous);
    void updateProgressed(const QString& key, const QString& event, const QString& text);
    void updateEnded(const QString& key);
    const RestartingRow* restartingRowAt(int row) const;
    QVariant restartingData(const RestartingRow& row, int column, int role) const;
    QVariant progressData(const QString& key, int role) const;
    void observePrinters();
    void printerDidChange(const TBUSBPrinter* printer);

    const std::shared_ptr<TBPrinters> _controller;
    TBPrinters::PrinterList _rows;
    QStringList _headers;
    platform::Subscription _printersObservation;
    std::vector<platform::Subscription> _printerObservations;
    std::vector<RestartingRow> _restarting;
    std::vector<PrinterProblem> _notAdmitted;
    platform::Subscription _problemsObservation;
    // The last word of each printer's update, by device key; it stays after
    // the ending until the next update.
    struct Progress {
        QString shown;
        QString detail;
    };
    QHash<QString, Progress> _progress;
    platform::Subscription _updateObservation;
};
