/*
 * Gives the update history tests what they share: a printer's attempt start, a fixture whose file
 * lives in a temporary folder of each test's own, a watcher of system log messages, and a reader
 * of a file's layout number. LogWatch collects messages from its construction until its
 * destruction, when it clears the observer again.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>

#include "history/UpdateHistory.h"
#include "platform/foundation/SystemLog.h"

// What the update history's tests share: an attempt's start, a file of the
// test's own, and the system log and the file's layout as a test reads them.

using history::AttemptStart;
using history::Result;

// Every call gives the same device key, so passing another serial makes attempts of a different
// printer at the same key.
inline AttemptStart kr5Start(const QString& serial = QStringLiteral("TKR500104")) {
    return {QStringLiteral("F7A0010514100000"),
            QStringLiteral("MV-KR5"),
            serial,
            QStringLiteral("0x14100000"),
            QStringLiteral("02.03"),
            {QStringLiteral("MV-KR5 02.06.fw"), QStringLiteral("ab12")},
            {{QStringLiteral("MV-KR5_300_0201.cwd"), QStringLiteral("cd34")}}};
}

class UpdateHistoryFile : public ::testing::Test {
  protected:
    // Only names the file; nothing exists there until a history opens it.
    QString path() const { return folder.filePath(QStringLiteral("history.sqlite")); }
    QTemporaryDir folder;
};

// Waits for a system log message that contains a text, with a deadline.
class LogWatch {
  public:
    LogWatch() {
        // Messages may arrive on another thread, so each is stored under the mutex and any waiter
        // woken.
        platform::setSystemLogObserver([this](const QString& message) {
            const std::lock_guard guard(_mutex);
            _messages.append(message);
            _changed.notify_all();
        });
    }
    ~LogWatch() { platform::setSystemLogObserver({}); }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    bool waitFor(const QString& text) {
        std::unique_lock guard(_mutex);
        // Returns false if no message containing the text arrives within 10 seconds; the predicate
        // is checked again on each wake.
        return _changed.wait_for(guard, std::chrono::seconds(10),
                                 [&] { return !_messages.filter(text).isEmpty(); });
    }
    bool has(const QString& text) {
        const std::lock_guard guard(_mutex);
        return !_messages.filter(text).isEmpty();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    QStringList _messages;
};

inline int userVersion(const QString& path) {
    sqlite3* db = nullptr;
    int version = -1;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}
