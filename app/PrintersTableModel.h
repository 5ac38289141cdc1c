#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>
#include <vector>

#include "Classes/TBPrinters.h"
#include "app/UpdateProgressTracker.h"
#include "platform/foundation/Subscription.h"

class QTimer;
class TBUSBPrinter;

// The printers table's rows: TBPrinters' printers list, one row per printer,
// following the list's change notices and each printer's property notices.
// Only what changed is announced (rows inserted and removed, one row's
// cells), so the table's selection stays where the user put it and a change
// repaints only its own cells. A printer that leaves in the middle
// of its update keeps its row, marked as restarting, and takes it back on its
// return. Printers of the family that this run does not admit follow, greyed,
// saying how to admit them. The last column follows each printer's update, by
// its device key, from step to ending, with its clock counting on.
class PrintersTableModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The step an update under way has reached, in the last column, for a
    // progress bar of FirmwareUpdateProgress::kStepCount steps.
    static constexpr int kUpdateStepRole = Qt::UserRole + 1;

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
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Horizontal header titles can be replaced, as the launch-time localisation does.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role) override;

    // Null outside the rows, and for a printer restarting during its update.
    std::shared_ptr<TBUSBPrinter> printerAt(int row) const;
    // -1 when the printer has no row.
    int rowOf(const TBUSBPrinter* printer) const;
    // For a printer off the bus in the middle of its update, how its restart
    // stands ("Restarting, 12 s of at most 180 s") or why its update waits;
    // empty for other rows.
    QString restartNote(int row) const;
    // The printer of the family this run does not admit, in this row; null
    // for other rows.
    const PrinterProblem* notAdmittedAt(int row) const;
    // "MV-KR5 TKR500104": the model and serial number of the printer with
    // this device key, restarting or not; empty when it has no row.
    QString nameOf(const QString& key) const;
    // The device key of the printer in this row, restarting or not; empty
    // for other rows.
    QString keyAt(int row) const;
    // The sentence that says how to admit its model.
    static QString howToAdmit(const PrinterProblem& problem);

  private:
    // A printer that left the bus in the middle of its update keeps what it
    // last showed until it returns or its update ends.
    struct Shown {
        QString key;
        QString model;
        QString serialNumber;
        QString firmwareVersion;
    };
    struct PrinterRow {
        // Null while the printer is off the bus in the middle of its update.
        std::shared_ptr<TBUSBPrinter> printer;
        Shown restarting;
        platform::Subscription observation;
    };

    void printersDidChange();
    void printerProblemsDidChange();
    void removePrinterRow(std::size_t row);
    void appendPrinterRow(const std::shared_ptr<TBUSBPrinter>& printer);
    void observe(PrinterRow& row);
    void rowChanged(std::size_t row);
    static QVariant notAdmittedData(const PrinterProblem& problem, int column, int role);
    void updateProgressed(const QString& key, const UpdateProgressTracker::Event& event);
    void updateEnded(const QString& key);
    // Each second of an update under way shows in its row.
    void clockTicked();
    void progressChanged(const QString& key);
    void rowProgressChanged(int row);
    QVariant restartingData(const Shown& row, int column, int role) const;
    QVariant progressData(const QString& key, int role) const;
    void printerDidChange(const TBUSBPrinter* printer);

    const std::shared_ptr<TBPrinters> _controller;
    std::vector<PrinterRow> _rows;
    QStringList _headers;
    platform::Subscription _printersObservation;
    std::vector<PrinterProblem> _notAdmitted;
    platform::Subscription _problemsObservation;
    // The last word of each printer's update stays after its ending until
    // the next update.
    UpdateProgressTracker _progress;
    QTimer* _clock = nullptr;
    platform::Subscription _updateObservation;
};
