#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"

// The USB registry the window's discovery uses, installed for the life of
// this object: the machine's printers through libusb and, beside them, a
// simulated bus for the printers of --simulate and those attached later. A
// run with simulated printers leaves the machine's print queues alone: the
// programs it would run are logged instead.
class UsbBackend {
  public:
    // The printers as --simulate gives them, "MODEL[:key=value...]".
    explicit UsbBackend(const QStringList& simulatedPrinters);
    ~UsbBackend();
    UsbBackend(const UsbBackend&) = delete;
    UsbBackend& operator=(const UsbBackend&) = delete;

    const std::shared_ptr<sim::SimulatedUsbBus>& bus() const { return _bus; }
    const std::vector<sim::SimulatedPrinterOnBus>& simulatedPrinters() const {
        return _simulatedPrinters;
    }
    // Why the machine's USB printers cannot be reached; none while they can.
    const std::optional<QString>& usbFailure() const { return _usbFailure; }

    // Plugs in one more simulated printer, "MODEL[:key=value...]"; none for
    // a bad description.
    std::optional<sim::SimulatedPrinterOnBus> attachSimulatedPrinter(const QString& printer);

  private:
    std::shared_ptr<sim::SimulatedUsbBus> _bus;
    std::vector<sim::SimulatedPrinterOnBus> _simulatedPrinters;
    // What each simulated printer was attached as.
    QStringList _descriptions;
    std::optional<QString> _usbFailure;
};
