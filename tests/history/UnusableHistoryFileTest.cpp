#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "HistoryTestSupport.h"
#include "ReadOnlyPath.h"
#include "ScopedEnvironmentVariable.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/NotificationCenter.h"

// A history file that is damaged, or that cannot be written (read-only, its
// folder read-only, a full disk): what is read of it, what becomes of it, and
// what the user is told.
namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The notices that a damaged file was moved aside, as they were posted.
class MovedAsideWatch {
  public:
    MovedAsideWatch()
        : _subscription(platform::NotificationCenter::defaultCenter().addObserver(
              history::kMovedAsideNotification, {},
              [this](const platform::Notification& notification) {
                  const std::lock_guard guard(_mutex);
                  _notices.push_back(notification.userInfo);
              })) {}
    std::vector<QVariantMap> notices() {
        const std::lock_guard guard(_mutex);
        return _notices;
    }

  private:
    std::mutex _mutex;
    std::vector<QVariantMap> _notices;
    platform::Subscription _subscription;
};

// A history with an attempt that ended and one left open, as a killed
// update leaves it; the file closed again.
void writeTwoAttempts(const QString& path) {
    history::UpdateHistory updateHistory(path);
    const auto ended = updateHistory.begin(kr5Start(QStringLiteral("TKR500999")));
    ASSERT_TRUE(ended);
    updateHistory.finish(*ended, {Result::succeeded, {}, QStringLiteral("02.06"), {}});
    const auto open = updateHistory.begin(kr5Start());
    ASSERT_TRUE(open);
    updateHistory.setStatus(*open, 2);
}

}  // namespace

// A file that is no database, found at its first read, is kept byte for byte
// under a dated name beside it that nothing had, told once, and a new history
// is started at its path: the next update is recorded again.
TEST_F(UpdateHistoryFile, ADamagedFileIsMovedAsideAsItWasAndANewOneStarted) {
    const struct Case {
        const char* name;
        std::function<QByteArray(const QString& file)> damage;
        const char* why;
    } cases[] = {
        {"not a database",
         [](const QString&) { return QByteArray("attempts, not a database\n").repeated(300); },
         "file is not a database"},
        {"its first page overwritten",
         [](const QString& file) {
             writeTwoAttempts(file);
             QByteArray bytes = contentsOf(file);
             bytes.replace(100, 4096 - 100, QByteArray(4096 - 100, '\xa5'));
             return bytes;
         },
         "database disk image is malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        const QByteArray damaged = c.damage(file);
        writeFile(file, damaged);
        // The names the move would take in the next seconds are taken.
        QStringList taken;
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 3; ++second) {
            taken << file + QStringLiteral(".damaged-") +
                         now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            writeFile(taken.back(), "another program's");
        }

        MovedAsideWatch watch;
        QStringList problems;
        {
            history::UpdateHistory updateHistory(file);
            updateHistory.setProblemReporter(
                [&problems](const QString& problem) { problems.append(problem); });
            EXPECT_TRUE(updateHistory.attempts().empty());
            EXPECT_FALSE(updateHistory.recordProblem());
            ASSERT_TRUE(updateHistory.begin(kr5Start()));
        }
        EXPECT_EQ(history::UpdateHistory(file).attempts().size(), 1U);
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

        const auto notices = watch.notices();
        ASSERT_EQ(notices.size(), 1U);
        const QString movedTo = notices.front().value(history::kMovedTo).toString();
        EXPECT_EQ(notices.front().value(history::kDamagedFile).toString(), file);
        EXPECT_TRUE(movedTo.startsWith(file + QStringLiteral(".damaged-")))
            << movedTo.toStdString();
        EXPECT_FALSE(taken.contains(movedTo)) << movedTo.toStdString();
        EXPECT_EQ(notices.front().value(history::kText).toString(),
                  QStringLiteral("The update history %1 was damaged (%2): it was moved to %3, and "
                                 "a new history was started.")
                      .arg(file, QLatin1String(c.why), movedTo));
        EXPECT_EQ(contentsOf(movedTo), damaged);
        for (const QString& other : taken) {
            EXPECT_EQ(contentsOf(other), "another program's") << other.toStdString();
        }
        // Its side files, if it had any, went with it.
        const QStringList aside =
            QDir(dir.path())
                .entryList({QStringLiteral("history.sqlite.damaged-*")}, QDir::Files)
                .filter(QRegularExpression(QStringLiteral("\\d$")));
        EXPECT_EQ(aside.size(), taken.size() + 1) << aside.join(' ').toStdString();
    }
}

// A history that cannot be written is still read whole, the attempt left open
// among it, so an interrupted update is still seen. Before an update, the
// history says why no record can be written; a record is refused and told
// once; once the cause is gone, the same file takes records again. It is
// opened only to read where SQLite allows; read as it is, without its
// write-ahead log, only where even that fails.
TEST_F(UpdateHistoryFile, AHistoryThatCannotBeWrittenIsStillRead) {
    const struct Case {
        const char* name;
        // What is made read-only: the file, its folder, or nothing.
        std::optional<bool> folder;
        const char* fault;
        const char* why;
        bool readAsItIs;
    } cases[] = {
        {"read-only file", false, nullptr, "attempt to write a readonly database", false},
        {"read-only folder", true, nullptr, "attempt to write a readonly database", true},
        {"full disk", std::nullopt, "full", "database or disk is full", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        writeTwoAttempts(file);
        const QByteArray before = contentsOf(file);

        std::optional<ReadOnlyPath> readOnly;
        std::optional<ScopedEnvironmentVariable> fault;
        if (c.folder) {
            readOnly.emplace(*c.folder ? dir.path() : file);
        }
        // Where nothing makes a file read-only for this process, the seam does.
        const bool seam = readOnly && !readOnly->holds();
        if (c.fault || seam) {
            fault.emplace(history::UpdateHistory::kFaultForTestsVariable,
                          c.fault ? QByteArray(c.fault) : QByteArray("read-only"));
        }
        LogWatch log;
        QStringList problems;
        {
            history::UpdateHistory updateHistory(file);
            updateHistory.setProblemReporter(
                [&problems](const QString& problem) { problems.append(problem); });
            const auto attempts = updateHistory.attempts();
            ASSERT_EQ(attempts.size(), 2U);
            EXPECT_EQ(attempts[1].result, Result::succeeded);
            const auto open = updateHistory.openAttempt(QStringLiteral("F7A0010514100000"));
            ASSERT_TRUE(open);
            EXPECT_EQ(open->id, attempts[0].id);
            EXPECT_EQ(open->status, 2);
            EXPECT_EQ(updateHistory.recordProblem(), QLatin1String(c.why));
            EXPECT_EQ(updateHistory.unrecordedUpdateWarning(),
                      QStringLiteral("The update history %1 cannot be written (%2): if this "
                                     "update is interrupted, it cannot be carried on.")
                          .arg(file, QLatin1String(c.why)));
            EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

            EXPECT_FALSE(updateHistory.begin(kr5Start()));
            // The ending it cannot take is kept, and the attempt reads as ended.
            updateHistory.finish(open->id, {Result::failed, {}, {}, {}});
            EXPECT_TRUE(updateHistory.openAttempts().empty());
            EXPECT_EQ(problems, QStringList{QStringLiteral("The update history %1 cannot be used "
                                                           "(%2); updates go on without it.")
                                                .arg(file, QLatin1String(c.why))});
        }
        if (!seam && c.folder) {
            EXPECT_EQ(log.has(QStringLiteral("cannot be opened to read (unable to open database "
                                             "file)")),
                      c.readAsItIs);
        }
        EXPECT_EQ(contentsOf(file), before);

        readOnly.reset();
        fault.reset();
        history::UpdateHistory writable(file);
        EXPECT_FALSE(writable.recordProblem());
        EXPECT_TRUE(writable.begin(kr5Start()));
        EXPECT_EQ(writable.attempts().size(), 3U);
    }
}

// A file of the first layout that cannot take the present one is read in the
// layout it has.
TEST_F(UpdateHistoryFile, AnOlderFileThatCannotBeWrittenIsReadAsItIs) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE attempts (id INTEGER PRIMARY KEY, device_key TEXT NOT "
                           "NULL, model TEXT, printer_serial TEXT, usb_location TEXT, "
                           "firmware_before TEXT, firmware_file TEXT, firmware_digest TEXT, "
                           "color_tables TEXT, started TEXT NOT NULL, status INTEGER, result "
                           "TEXT, message TEXT, firmware_after TEXT, color_tables_after TEXT, "
                           "ended TEXT);"
                           "INSERT INTO attempts (device_key, started, status) VALUES "
                           "('F7A0010514100000', '2026-01-31T09:05:07Z', 2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

    {
        const ScopedEnvironmentVariable full(history::UpdateHistory::kFaultForTestsVariable,
                                             "full");
        history::UpdateHistory updateHistory(path());
        const auto open = updateHistory.openAttempt(QStringLiteral("F7A0010514100000"));
        ASSERT_TRUE(open);
        EXPECT_EQ(open->status, 2);
        EXPECT_TRUE(open->logFile.isEmpty());
    }
    EXPECT_EQ(userVersion(path()), 0);
}
