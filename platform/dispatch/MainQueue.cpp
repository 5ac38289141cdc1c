#include "platform/dispatch/MainQueue.h"

#include <QCoreApplication>
#include <QTimer>
#include <thread>

namespace platform {
namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

MainQueue::MainQueue() : DispatchQueue("com.apple.main-thread") {}

bool MainQueue::isMainThread() {
    return std::this_thread::get_id() == kMainThread;
}

void MainQueue::enqueue(Block block, Clock::time_point due) {
    const auto delay = due - Clock::now();
    if (delay > Clock::duration::zero()) {
        // A timer belongs to the thread that arms it, so it is armed from the
        // main thread; the block then runs from the timer's event.
        enqueue(
            [block = std::move(block), due] {
                const auto remaining =
                    std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
                QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)),
                                   QCoreApplication::instance(), block);
            },
            Clock::time_point());
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _ready.push_back(std::move(block));
    }
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [this] { runNext(); }, Qt::QueuedConnection);
    }
}

void MainQueue::runNext() {
    Block block;
    {
        std::lock_guard lock(_mutex);
        if (_ready.empty()) {
            return;
        }
        block = std::move(_ready.front());
        _ready.pop_front();
    }
    block();
}

}  // namespace platform
