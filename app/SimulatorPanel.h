#pragma once

#include <QDockWidget>
#include <memory>
#include <vector>

#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"

class QComboBox;
class QPushButton;

// The simulated printers at hand: plug and unplug one, power-cycle it, set
// the status it reports, let another application hold or release its
// interface, or attach another model. The window then shows what a real
// printer doing the same would cause. Controls carry object names.
class SimulatorPanel final : public QDockWidget {
    Q_OBJECT

  public:
    SimulatorPanel(std::shared_ptr<sim::SimulatedUsbBus> bus,
                   std::vector<sim::SimulatedPrinterOnBus> printers, QWidget* parent = nullptr);

    const std::vector<sim::SimulatedPrinterOnBus>& printers() const { return _printers; }

  private:
    QPushButton* addButton(const char* title, const char* objectName);
    void addPrinter(sim::SimulatedPrinterOnBus printer);
    // The printer chosen in the panel; null while there is none.
    const sim::SimulatedPrinterOnBus* chosen() const;

    const std::shared_ptr<sim::SimulatedUsbBus> _bus;
    std::vector<sim::SimulatedPrinterOnBus> _printers;
    QComboBox* _printerChoice;
    QComboBox* _statusCode;
    QComboBox* _modelChoice;
};
