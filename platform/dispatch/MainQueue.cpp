#include "platform/dispatch/MainQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/dispatch/MainQueueWatch.h"

namespace platform {
namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id kMainThread = std::this_thread::get_id();

constexpr std::chrono::milliseconds kLongestTimer{std::numeric_limits<int>::max()};

}  // namespace
}  // namespace platform

namespace {

void attachMainQueue() {
    static_cast<platform::MainQueue&>(*platform::DispatchQueue::main()).attachToEventLoop();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(attachMainQueue)

namespace platform {

MainQueue::MainQueue()
    : DispatchQueue("com.apple.main-thread"), _wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

bool MainQueue::isMainThread() {
    return std::this_thread::get_id() == kMainThread;
}

void MainQueue::attachToEventLoop() {
    if (_notifier != nullptr || _wakeFd < 0) {
        return;
    }
    _notifier = new QSocketNotifier(_wakeFd, QSocketNotifier::Read);
    QObject::connect(_notifier, &QSocketNotifier::activated, [this] { runNext(); });
}

void MainQueue::wakeUp() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(_wakeFd, &one, sizeof one);
}

void MainQueue::enqueue(Block block, Clock::time_point due) {
    const auto delay = due - Clock::now();
    if (delay > Clock::duration::zero()) {
        // A timer belongs to the thread that arms it, so it is armed from the
        // main thread; the block then runs from the timer's event.
        enqueue(
            [this, block = std::move(block), due] {
                const auto remaining =
                    std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
                // A Qt timer counts in int milliseconds, so a longer wait is
                // taken in steps rather than wrapped round to a short one.
                if (remaining > kLongestTimer) {
                    QTimer::singleShot(kLongestTimer, QCoreApplication::instance(),
                                       [this, block, due] { enqueue(block, due); });
                    return;
                }
                QTimer::singleShot(std::max(remaining, std::chrono::milliseconds(0)),
                                   QCoreApplication::instance(),
                                   [block] { runTimedOnMainQueue(block); });
            },
            Clock::time_point());
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _ready.push_back(std::move(block));
    }
    wakeUp();
}

void MainQueue::runNext() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(_wakeFd, &count, sizeof count);
    Block block;
    {
        std::lock_guard lock(_mutex);
        if (_ready.empty()) {
            return;
        }
        block = std::move(_ready.front());
        _ready.pop_front();
        // Re-armed before the block runs, so a nested event loop inside it
        // still runs the blocks behind it.
        if (!_ready.empty()) {
            wakeUp();
        }
    }
    runTimedOnMainQueue(block);
}

}  // namespace platform
