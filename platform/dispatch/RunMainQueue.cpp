#include "platform/dispatch/RunMainQueue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform {

bool runMainQueueUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the loop now and then, so a condition that another thread makes
    // true without posting anything is still seen.
    QTimer tick;
    tick.start(std::chrono::milliseconds(5));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace platform
