#include "platform/foundation/SystemLog.h"

#include <atomic>

#include "platform/foundation/WriteAll.h"

#include <fmt/format.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemLogObserver& observer() {
    static SystemLogObserver current;
    return current;
}

std::atomic<bool> writesToStandardError{true};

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
    QString line = systemLogLine(message);
    if (!line.endsWith(QLatin1Char('\n'))) {
        line += QLatin1Char('\n');
    }
    if (writesToStandardError.load()) {
        platform::writeAll(STDERR_FILENO, line.toUtf8());
    }
    SystemLogObserver current;
    {
        std::lock_guard lock(observerMutex());
        current = observer();
    }
    if (current) {
        current(message);
    }
}

void setSystemLogWritesToStandardError(bool writes) {
    writesToStandardError = writes;
}

void setSystemLogObserver(SystemLogObserver newObserver) {
    std::lock_guard lock(observerMutex());
    observer() = std::move(newObserver);
}

}  // namespace platform
