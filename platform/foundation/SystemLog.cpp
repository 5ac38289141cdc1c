#include "platform/foundation/SystemLog.h"

#include <atomic>

#include "platform/foundation/WriteAll.h"
#include "support/InertText.h"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// The observer with the number of its calls now running, so that a removed
// observer is known to be done before its owner goes away.
struct InstalledObserver {
    SystemLogObserver observer;
    int callsRunning = 0;
};

struct ObserverSlot {
    std::mutex mutex;
    std::condition_variable callsEnded;
    std::shared_ptr<InstalledObserver> installed;
};

ObserverSlot& observerSlot() {
    // Never destroyed: a printer's queue may still log while the process exits.
    static ObserverSlot& slot = *new ObserverSlot;
    return slot;
}

// Set while this thread runs an observer, which may log or replace itself.
thread_local int observerCallDepth = 0;

std::atomic<bool> writesToStandardError{true};
std::atomic<SystemLogRecorder> recorder{nullptr};

}  // namespace

QString systemLogLine(const QString& message) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string prefix =
        fmt::format("{}.{:03d} {}[{}:{}] ", stamp, millis, program_invocation_short_name,
                    ::getpid(), ::syscall(SYS_gettid));
    return QString::fromStdString(prefix) + message;
}

void NSLog(const QString& message) {
    // One write per line, so lines from several threads never interleave; a
    // message that brings its own newline gets no second one.
    QString line = systemLogLine(inertLines(message));
    if (!line.endsWith(QLatin1Char('\n'))) {
        line += QLatin1Char('\n');
    }
    if (writesToStandardError.load()) {
        platform::writeAll(STDERR_FILENO, line.toUtf8());
    }
    if (const SystemLogRecorder record = recorder.load()) {
        record(message);
    }
    ObserverSlot& slot = observerSlot();
    std::shared_ptr<InstalledObserver> current;
    {
        std::lock_guard lock(slot.mutex);
        current = slot.installed;
        if (!current) {
            return;
        }
        ++current->callsRunning;
    }
    ++observerCallDepth;
    current->observer(message);
    --observerCallDepth;
    std::lock_guard lock(slot.mutex);
    if (--current->callsRunning == 0) {
        slot.callsEnded.notify_all();
    }
}

void setSystemLogRecorder(SystemLogRecorder newRecorder) {
    recorder = newRecorder;
}

void setSystemLogWritesToStandardError(bool writes) {
    writesToStandardError = writes;
}

void setSystemLogObserver(SystemLogObserver newObserver) {
    ObserverSlot& slot = observerSlot();
    std::unique_lock lock(slot.mutex);
    const std::shared_ptr<InstalledObserver> previous = std::exchange(
        slot.installed, newObserver ? std::make_shared<InstalledObserver>(
                                          InstalledObserver{std::move(newObserver), 0})
                                    : nullptr);
    // Once this returns, the previous observer runs no more, so what it
    // touches may go; an observer replacing itself cannot wait for itself.
    if (previous && observerCallDepth == 0) {
        slot.callsEnded.wait(lock, [&previous] { return previous->callsRunning == 0; });
    }
}

}  // namespace platform
