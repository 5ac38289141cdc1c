#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>

#include "Classes/TBPrinters.h"
#include "cli/CommandLine.h"
#include "sim/SimulatedPrinterOnBus.h"

class UsbBackend;
namespace platform {
class AlertPresenter;
class TextAlertPresenter;
}  // namespace platform

// Alerts as the command line prints them, on standard error, broken between
// words at the terminal's width; answered from in, or by default without it.
std::shared_ptr<platform::TextAlertPresenter> textAlerts(std::istream* in);

// The printers one command works with: the USB backend installed, discovery
// running, and a way to wait until the printers' work has settled.
class Session {
  public:
    // Alerts go to alerts, or are printed on standard error and answered
    // with their default button.
    explicit Session(const Invocation& invocation,
                     std::shared_ptr<platform::AlertPresenter> alerts = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the main queue until no queue has work in hand and no printer is
    // being attached; false when the limit came first.
    bool settle(std::chrono::milliseconds limit);
    TBPrinters::PrinterList printers() const { return _controller->printers(); }
    std::vector<PrinterProblem> printerProblems() const { return _controller->printerProblems(); }
    // Why the machine's USB printers cannot be reached; none while they can.
    std::optional<QString> usbFailure() const;
    // The printers of --simulate, whose printer side records every frame it receives.
    const std::vector<sim::SimulatedPrinterOnBus>& simulatedPrinters() const;

  private:
    std::unique_ptr<UsbBackend> _backend;
    std::shared_ptr<platform::AlertPresenter> _alerts;
    std::shared_ptr<TBPrinters> _controller;
};
