#pragma once

#include <QDockWidget>
#include <memory>
#include <vector>

#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The simulated printers at hand: plug and unplug one, power-cycle it, set
// the status and firmware it reports, start it in update mode, choose the
// faults of its updates, let another application hold or release its
// interface, or attach another model; the printer's own state (mode,
// firmware, tables written) shows below. The window then shows what a real
// printer doing the same would cause. Controls carry object names.
class SimulatorPanel final : public QDockWidget {
    Q_OBJECT

  public:
    SimulatorPanel(std::shared_ptr<sim::SimulatedUsbBus> bus,
                   std::vector<sim::SimulatedPrinterOnBus> printers, QWidget* parent = nullptr);

    const std::vector<sim::SimulatedPrinterOnBus>& printers() const { return _printers; }
    // A printer attached elsewhere, to be driven from here too.
    void addPrinter(sim::SimulatedPrinterOnBus printer);

  private:
    QPushButton* addButton(const char* title, const char* objectName);
    // The printer chosen in the panel; null while there is none.
    const sim::SimulatedPrinterOnBus* chosen() const;
    // The settings and state shown for the chosen printer, read anew.
    void showChosen();
    void showState();

    const std::shared_ptr<sim::SimulatedUsbBus> _bus;
    std::vector<sim::SimulatedPrinterOnBus> _printers;
    QComboBox* _printerChoice;
    QComboBox* _statusCode;
    QComboBox* _modelChoice;
    QLineEdit* _firmware;
    QCheckBox* _updateMode;
    std::vector<QCheckBox*> _faults;
    QLabel* _state;
};
