#pragma once

#include <QWidget>

#include "platform/foundation/Subscription.h"

class QComboBox;
class QStandardItemModel;
class QTableView;

// The update history as a window of its own: every attempt, newest first,
// for all printers or the one chosen by serial number. It reads the history
// whenever it is shown, and again when an update ends while it is shown.
class UpdateHistoryView final : public QWidget {
    Q_OBJECT

  public:
    enum Column { started, printerSerial, model, from, to, result, ended, reason, count };

    explicit UpdateHistoryView(QWidget* parent = nullptr);
    ~UpdateHistoryView() override;

    void refresh();

    QComboBox* printerFilter() const { return _printerFilter; }
    QTableView* table() const { return _table; }
    QStandardItemModel* attempts() const { return _attempts; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Ctrl+W and Esc close it, as any window of its kind.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fillPrinterFilter();
    void fillAttempts();

    QComboBox* _printerFilter;
    QStandardItemModel* _attempts;
    QTableView* _table;
    platform::Subscription _updateObservation;
};
