/*
 * Sets up and tears down what a command needs to reach the printers: a USB backend, an alert
 * presenter installed for the whole process, and a TBPrinters controller that starts looking for
 * devices when it is made. The destructor ends the controller's printer work and only then removes
 * the presenter, the reverse of setup. settle runs the main queue until no dispatched blocks are
 * busy and no attach is in progress, or until the limit runs out.
 */
#include "cli/Session.h"

#include <iostream>

#include "cli/TerminalColumns.h"
#include "frontend/EndOfPrinterWork.h"
#include "frontend/UsbBackend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/ui/TextAlertPresenter.h"

// The column count is asked of standard error at each use, so the alerts follow a resized
// terminal.
std::shared_ptr<platform::TextAlertPresenter> textAlerts(std::istream* in) {
    auto alerts = std::make_shared<platform::TextAlertPresenter>(std::cerr, in);
    alerts->setColumns([] { return terminalColumns(stderr); });
    return alerts;
}

// Without a presenter given, alerts are written as text with no input stream.
Session::Session(const Invocation& invocation, std::shared_ptr<platform::AlertPresenter> alerts)
    : _backend(std::make_unique<UsbBackend>(invocation.simulatedModels)),
      _alerts(alerts ? std::move(alerts) : textAlerts(nullptr)) {
    // Alerts go to standard error, so --json output stays clean.
    platform::setAlertPresenter(_alerts);
    _controller = TBPrinters::create();
    _controller->getPrintingDevices();
}

std::optional<QString> Session::usbFailure() const {
    return _backend->usbFailure();
}

const std::vector<sim::SimulatedPrinterOnBus>& Session::simulatedPrinters() const {
    return _backend->simulatedPrinters();
}

Session::~Session() {
    endPrinterWork(*_controller);
    platform::setAlertPresenter(nullptr);
}

// runReport takes a false result as the printers not having settled within the limit.
bool Session::settle(std::chrono::milliseconds limit) {
    return platform::runMainQueueUntil(
        [this] {
            return platform::DispatchQueue::busyBlockCount() == 0 &&
                   !_controller->attachInProgress();
        },
        limit);
}
