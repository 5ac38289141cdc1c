#include "cli/Session.h"

#include <atomic>
#include <iostream>

#include "Classes/TBUSBPrinter.h"
#include "frontend/UsbBackend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/ui/TextAlertPresenter.h"

using namespace std::chrono_literals;

Session::Session(const Invocation& invocation, std::shared_ptr<platform::TextAlertPresenter> alerts)
    : _backend(std::make_unique<UsbBackend>(invocation.simulatedModels)),
      _alerts(alerts ? std::move(alerts)
                     : std::make_shared<platform::TextAlertPresenter>(std::cerr)) {
    // Alerts go to standard error, so --json output stays clean.
    platform::setAlertPresenter(_alerts);
    _controller = TBPrinters::create();
    _controller->getPrintingDevices();
}

std::optional<QString> Session::usbFailure() const {
    return _backend->usbFailure();
}

Session::~Session() {
    _controller->prepareForTermination();
    platform::setAlertPresenter(nullptr);
}

namespace {

// Lets every printer's command queue run what it holds now; answers whether
// all of them got through within the limit.
bool drainPrinterQueues(const TBPrinters::PrinterList& printers, std::chrono::milliseconds limit) {
    auto pending = std::make_shared<std::atomic<int>>(0);
    for (const auto& printer : printers) {
        if (auto queue = printer->printerCommandQueue()) {
            ++*pending;
            queue->async([pending] { --*pending; });
        }
    }
    return platform::runMainQueueUntil([&] { return pending->load() == 0; }, limit);
}

}  // namespace

bool Session::settle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Work moves between the main queue and the printers' queues, so it is
    // settled only after a few rounds in which the list stayed the same.
    int quietRounds = 0;
    std::size_t lastCount = static_cast<std::size_t>(-1);
    while (quietRounds < 3) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return false;
        }
        platform::runMainQueueUntil([] { return false; }, std::min(left, 30ms));
        const auto printers = _controller->printers();
        if (!drainPrinterQueues(printers, left)) {
            return false;
        }
        const bool same = printers.size() == lastCount && !_controller->attachInProgress();
        quietRounds = same ? quietRounds + 1 : 0;
        lastCount = printers.size();
    }
    return true;
}
