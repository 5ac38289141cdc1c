/*
 * Polls the printer controller every 100 ms, grabs the window into a file once the printers have
 * stayed settled for several polls or the limit has passed, then ends the event loop with the save
 * result. The constructor starts polling at once, and the timer is stopped before take(), so the
 * picture is taken a single time.
 */
#include "app/WindowScreenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/SystemLog.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 100ms;
constexpr auto kLimit = 15s;
// Settled polls in a row before the picture, so the last replies are painted.
constexpr int kQuietPolls = 3;

}  // namespace

WindowScreenshot::WindowScreenshot(QWidget& window, std::shared_ptr<TBPrinters> controller,
                                   std::size_t expectedPrinters, QString file)
    : _window(window),
      _controller(std::move(controller)),
      _expectedPrinters(expectedPrinters),
      _file(std::move(file)),
      _deadline(std::chrono::steady_clock::now() + kLimit) {
    connect(&_poll, &QTimer::timeout, this, [this] {
        // Any unsettled poll resets the count, so three settled polls in a row (about 300 ms) are
        // needed: settled, unsettled, settled leaves the count at 1.
        _settledPolls = settled() ? _settledPolls + 1 : 0;
        // The deadline, 15 s after construction, still produces a picture when the printers never
        // settle.
        if (_settledPolls >= kQuietPolls || std::chrono::steady_clock::now() > _deadline) {
            _poll.stop();
            take();
        }
    });
    _poll.start(kPollInterval);
}

bool WindowScreenshot::settled() const {
    const auto printers = _controller->printers();
    // A printer that cannot be listed has settled once its problem is known.
    if (printers.size() + _controller->printerProblems().size() < _expectedPrinters) {
        return false;
    }
    for (const auto& printer : printers) {
        if (!printer->firmwareVersion() || !printer->printerStatus()) {
            return false;
        }
    }
    return true;
}

void WindowScreenshot::take() {
    const bool saved = _window.grab().save(_file);
    platform::NSLog(saved ? QStringLiteral("window picture saved to %1").arg(_file)
                          : QStringLiteral("failed to save the window picture to %1").arg(_file));
    QCoreApplication::exit(saved ? 0 : 1);
}
