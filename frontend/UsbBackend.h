#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"

// The USB registry the window's discovery uses, installed for the life of
// this object: the machine's printers through libusb and, when asked for,
// simulated printers beside them. A run with simulated printers leaves the
// machine's print queues alone: the programs it would run are logged
// instead.
class UsbBackend {
  public:
    // The printers as --simulate gives them, "MODEL[:key=value...]".
    explicit UsbBackend(const QStringList& simulatedPrinters);
    ~UsbBackend();
    UsbBackend(const UsbBackend&) = delete;
    UsbBackend& operator=(const UsbBackend&) = delete;

    // Null without simulated printers.
    const std::shared_ptr<sim::SimulatedUsbBus>& bus() const { return _bus; }
    const std::vector<sim::SimulatedPrinterOnBus>& simulatedPrinters() const {
        return _simulatedPrinters;
    }

  private:
    std::shared_ptr<sim::SimulatedUsbBus> _bus;
    std::vector<sim::SimulatedPrinterOnBus> _simulatedPrinters;
};
