/*
 * Checks platform's system log: the line shape built by systemLogLine, and the observer set by
 * setSystemLogObserver. The observer receives NSLog messages from any thread, receives no more
 * once it is replaced by an empty function, and is cleared only after a call already running in it
 * has returned.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/foundation/SystemLog.h"

TEST(SystemLog, LineCarriesDateMillisecondsProcessAndIds) {
    const QString line = platform::systemLogLine(QStringLiteral("Rolling log file."));
    // Date, time with three millisecond digits, a non-blank name, two numbers in brackets
    // separated by a colon, then the message itself.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] Rolling log file\.$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
}

TEST(SystemLog, ObserverSeesMessagesFromEveryThread) {
    std::mutex mutex;
    std::vector<QString> seen;
    platform::setSystemLogObserver([&](const QString& message) {
        // The observer is called from the four logging threads, so the vector is guarded.
        std::lock_guard lock(mutex);
        seen.push_back(message);
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] { platform::NSLog(QStringLiteral("from thread %1").arg(i)); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Cleared before "not seen" is logged, so only the four thread messages arrive.
    platform::setSystemLogObserver({});
    platform::NSLog(QStringLiteral("not seen"));
    EXPECT_EQ(seen.size(), 4U);
}

// Whoever removes an observer may free what it touches at once: a call
// already running is waited for.
TEST(SystemLog, RemovingAnObserverWaitsForItsRunningCall) {
    std::atomic<bool> entered = false;
    std::atomic<bool> mayLeave = false;
    std::atomic<bool> left = false;
    const auto waitUntil = [](const std::atomic<bool>& flag) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return flag.load();
    };
    platform::setSystemLogObserver([&](const QString&) {
        entered = true;
        waitUntil(mayLeave);
        left = true;
    });
    // A separate thread logs, so this thread can clear the observer while that call is still
    // inside it.
    std::thread logging([] { platform::NSLog(QStringLiteral("a line")); });
    ASSERT_TRUE(waitUntil(entered));
    mayLeave = true;
    // The running call is only now allowed to leave, so left being true right after this returns
    // shows that clearing waited for it.
    platform::setSystemLogObserver({});
    EXPECT_TRUE(left);
    logging.join();
}
