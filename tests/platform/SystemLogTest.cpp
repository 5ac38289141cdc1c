#include <gtest/gtest.h>

#include <QRegularExpression>
#include <thread>
#include <vector>

#include "platform/foundation/SystemLog.h"

TEST(SystemLog, LineCarriesDateMillisecondsProcessAndIds) {
    const QString line = platform::systemLogLine(QStringLiteral("Rolling log file."));
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] Rolling log file\.$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
}

TEST(SystemLog, ObserverSeesMessagesFromEveryThread) {
    std::mutex mutex;
    std::vector<QString> seen;
    platform::setSystemLogObserver([&](const QString& message) {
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
    platform::setSystemLogObserver({});
    platform::NSLog(QStringLiteral("not seen"));
    EXPECT_EQ(seen.size(), 4U);
}
