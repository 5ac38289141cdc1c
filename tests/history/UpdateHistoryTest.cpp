#include "history/UpdateHistory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <future>

#include "HistoryTestSupport.h"

// The record of update attempts: rows as an update writes them, and a file
// that cannot be used or that another program holds, which must never stop
// an update.
namespace {

// Short waits, so a lock held past them costs the suite little.
constexpr history::Patience kBrief{std::chrono::milliseconds(20), std::chrono::milliseconds(300)};

// Another program writing the file: it holds the write lock until it commits.
class OtherWriter {
  public:
    explicit OtherWriter(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~OtherWriter() {
        EXPECT_EQ(sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_close(_db), SQLITE_OK);
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

  private:
    sqlite3* _db = nullptr;
};

// Whether this process still has the file, or one of its side files, open.
bool heldOpen(const QString& path) {
    const std::string file = std::filesystem::canonical(QFile::encodeName(path).toStdString());
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(file, 0) == 0) {
            return true;
        }
    }
    return false;
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

}  // namespace

TEST_F(UpdateHistoryFile, AnAttemptIsWrittenAtItsStartAndClosedWithItsResult) {
    history::UpdateHistory updateHistory(path());
    const auto id = updateHistory.begin(kr5Start());
    ASSERT_TRUE(id);

    auto open = updateHistory.openAttempt(QStringLiteral("F7A0010514100000"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, *id);
    EXPECT_FALSE(open->result);
    EXPECT_FALSE(open->status);
    EXPECT_EQ(open->start.firmware.name, "MV-KR5 02.06.fw");
    ASSERT_EQ(open->start.colorTables.size(), 1U);
    EXPECT_EQ(open->start.colorTables.front().digest, "cd34");
    EXPECT_TRUE(open->started.isValid());
    EXPECT_EQ(updateHistory.openAttempts().size(), 1U);

    updateHistory.setStatus(*id, 2);
    EXPECT_EQ(updateHistory.openAttempt(QStringLiteral("F7A0010514100000"))->status, 2);

    updateHistory.finish(*id, {Result::succeeded, QStringLiteral("from 02.03 to 02.06"),
                               QStringLiteral("02.06"), QStringLiteral("2.01")});
    EXPECT_FALSE(updateHistory.openAttempt(QStringLiteral("F7A0010514100000")));
    EXPECT_TRUE(updateHistory.openAttempts().empty());
    // A closed attempt keeps its first result.
    updateHistory.finish(*id, {Result::failed, {}, {}, {}});

    // What another process reads back from the file.
    history::UpdateHistory reread(path());
    const auto attempts = reread.attempts();
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().result, Result::succeeded);
    EXPECT_EQ(attempts.front().firmwareAfter, "02.06");
    EXPECT_EQ(attempts.front().colorTablesAfter, "2.01");
    EXPECT_EQ(attempts.front().start.firmwareBefore, "02.03");
    EXPECT_TRUE(attempts.front().ended.isValid());
}

TEST_F(UpdateHistoryFile, AttemptsAreListedNewestFirstAndByPrinter) {
    history::UpdateHistory updateHistory(path());
    const auto first = updateHistory.begin(kr5Start(QStringLiteral("TKR500104")));
    const auto second = updateHistory.begin(kr5Start(QStringLiteral("TKR500999")));
    const auto third = updateHistory.begin(kr5Start(QStringLiteral("TKR500104")));
    ASSERT_TRUE(first && second && third);

    const auto all = updateHistory.attempts();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].id, *third);
    EXPECT_EQ(all[2].id, *first);
    // The newest open attempt is the one an update carries on.
    EXPECT_EQ(updateHistory.openAttempt(QStringLiteral("F7A0010514100000"))->id, *third);

    const auto one = updateHistory.attempts(QStringLiteral("tkr500104"));
    ASSERT_EQ(one.size(), 2U);
    EXPECT_EQ(one[0].id, *third);
    EXPECT_EQ(one[1].id, *first);
}

// Missing folder that cannot be made, a damaged file that cannot be moved
// aside, a folder in the file's place: reported once, and every call does
// nothing while it lasts; once it is gone, the next call writes.
TEST_F(UpdateHistoryFile, AFileThatCannotBeUsedIsReportedOnceAndStopsNothing) {
    struct Case {
        const char* name;
        const char* obstacle;
        std::function<QString(const QTemporaryDir&)> prepare;
    } const cases[] = {
        {"unmakeable folder", "blocker",
         [](const QTemporaryDir& dir) {
             QFile blocker(dir.filePath(QStringLiteral("blocker")));
             EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
             return dir.filePath(QStringLiteral("blocker/history.sqlite"));
         }},
        // Nothing is moved through a link: the user put the file there.
        {"damaged file behind a link", "linked.sqlite",
         [](const QTemporaryDir& dir) {
             QFile damaged(dir.filePath(QStringLiteral("damaged.sqlite")));
             EXPECT_TRUE(damaged.open(QIODevice::WriteOnly));
             damaged.write(QByteArray(4096, 'x'));
             damaged.close();
             EXPECT_TRUE(damaged.link(dir.filePath(QStringLiteral("linked.sqlite"))));
             return dir.filePath(QStringLiteral("linked.sqlite"));
         }},
        {"folder in its place", "taken.sqlite",
         [](const QTemporaryDir& dir) {
             EXPECT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.sqlite")));
             return dir.filePath(QStringLiteral("taken.sqlite"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        history::UpdateHistory updateHistory(c.prepare(dir));
        QStringList problems;
        updateHistory.setProblemReporter(
            [&problems](const QString& problem) { problems.append(problem); });

        EXPECT_FALSE(updateHistory.begin(kr5Start()));
        updateHistory.setStatus(1, 2);
        updateHistory.finish(1, {Result::failed, {}, {}, {}});
        EXPECT_FALSE(updateHistory.openAttempt(QStringLiteral("F7A0010514100000")));
        EXPECT_TRUE(updateHistory.attempts().empty());

        ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        EXPECT_TRUE(problems.front().contains("updates go on without it"));

        const QString obstacle = dir.filePath(QLatin1String(c.obstacle));
        ASSERT_TRUE(QFileInfo(obstacle).isDir() ? QDir(obstacle).removeRecursively()
                                                : QFile::remove(obstacle));
        EXPECT_TRUE(updateHistory.begin(kr5Start()));
        EXPECT_EQ(updateHistory.attempts().size(), 1U);
        EXPECT_EQ(problems.size(), 1);
    }
}

// A file from the release that added the log column without numbering its
// layout, and one from a later version: rows kept, never taken back.
TEST_F(UpdateHistoryFile, AnOlderFileIsUpgradedAndANewerOneUsedAsItIs) {
    constexpr const char* kFirstLayout =
        "CREATE TABLE attempts (id INTEGER PRIMARY KEY, device_key TEXT NOT NULL, model TEXT, "
        "printer_serial TEXT, usb_location TEXT, firmware_before TEXT, firmware_file TEXT, "
        "firmware_digest TEXT, color_tables TEXT, started TEXT NOT NULL, status INTEGER, "
        "result TEXT, message TEXT, firmware_after TEXT, color_tables_after TEXT, ended TEXT);";
    constexpr const char* kRow =
        "INSERT INTO attempts (device_key, started, status, result) VALUES "
        "('F7A0010514100000', '2026-01-31T09:05:07Z', 2, 'succeeded');";
    const struct Case {
        const char* name;
        std::string prepare;
        int versionAfter;
    } cases[] = {
        {"log column added, no version",
         std::string(kFirstLayout) + "ALTER TABLE attempts ADD COLUMN log_file TEXT;" + kRow,
         history::UpdateHistory::kLayoutVersion},
        {"a later version's layout",
         std::string(kFirstLayout) +
             "ALTER TABLE attempts ADD COLUMN log_file TEXT;"
             "ALTER TABLE attempts ADD COLUMN later TEXT;"
             "PRAGMA user_version = 7;" +
             kRow,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.prepare.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

        {
            history::UpdateHistory updateHistory(file);
            const auto old = updateHistory.attempts();
            ASSERT_EQ(old.size(), 1U);
            EXPECT_EQ(old.front().result, Result::succeeded);
            EXPECT_EQ(old.front().status, 2);
            EXPECT_TRUE(old.front().logFile.isEmpty());
            const auto id = updateHistory.begin(kr5Start());
            ASSERT_TRUE(id);
            updateHistory.setLogFile(*id, QStringLiteral("/logs/one.log"));
        }
        EXPECT_EQ(history::UpdateHistory(file).attempts().front().logFile, "/logs/one.log");
        EXPECT_EQ(userVersion(file), c.versionAfter);
    }
}

TEST_F(UpdateHistoryFile, ANewFileHasThisVersionsLayout) {
    history::UpdateHistory(path()).attempts();
    EXPECT_EQ(userVersion(path()), history::UpdateHistory::kLayoutVersion);
}

// Another program holds the file past SQLite's own wait, then lets go: the
// record in hand still lands, and nothing is reported.
TEST_F(UpdateHistoryFile, ARecordWaitsOutAnotherProgramsWrite) {
    history::UpdateHistory updateHistory(path(),
                                         {std::chrono::milliseconds(20), std::chrono::seconds(10)});
    QStringList problems;
    updateHistory.setProblemReporter(
        [&problems](const QString& problem) { problems.append(problem); });
    const auto id = updateHistory.begin(kr5Start());
    ASSERT_TRUE(id);

    LogWatch log;
    auto other = std::make_unique<OtherWriter>(path());
    auto written = std::async(std::launch::async, [&] { updateHistory.setStatus(*id, 2); });
    ASSERT_TRUE(log.waitFor(QStringLiteral("is busy (database is locked); trying again")));
    other.reset();
    written.get();

    updateHistory.setStatus(*id, 3);
    EXPECT_EQ(
        history::UpdateHistory(path()).openAttempt(QStringLiteral("F7A0010514100000"))->status, 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// A lock held past all patience loses that one record, told once; the next
// record lands, another attempt's record is untouched by the loss, and the
// file is let go when the history is.
TEST_F(UpdateHistoryFile, ALockHeldPastAllPatienceLosesOnlyTheRecordInHand) {
    auto updateHistory = std::make_unique<history::UpdateHistory>(path(), kBrief);
    QStringList problems;
    updateHistory->setProblemReporter(
        [&problems](const QString& problem) { problems.append(problem); });
    const auto first = updateHistory->begin(kr5Start(QStringLiteral("TKR500104")));
    const auto second = updateHistory->begin(kr5Start(QStringLiteral("TKR500999")));
    ASSERT_TRUE(first && second);
    updateHistory->setStatus(*first, 1);

    {
        OtherWriter other(path());
        updateHistory->setStatus(*first, 2);
        EXPECT_FALSE(updateHistory->begin(kr5Start()));
    }
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(
        problems.front().contains("is still busy (database is locked); this record is lost"))
        << problems.front().toStdString();

    updateHistory->finish(*second, {Result::succeeded, {}, QStringLiteral("02.06"), {}});
    const auto attempts = history::UpdateHistory(path()).attempts();
    ASSERT_EQ(attempts.size(), 2U);
    EXPECT_EQ(attempts[0].result, Result::succeeded);
    EXPECT_FALSE(attempts[1].result);
    EXPECT_EQ(attempts[1].status, 1);
    updateHistory->setStatus(*first, 2);
    EXPECT_EQ(updateHistory->openAttempt(QStringLiteral("F7A0010514100000"))->status, 2);

    EXPECT_TRUE(heldOpen(path()));
    updateHistory.reset();
    EXPECT_FALSE(heldOpen(path()));
}

// An ending that comes while another program holds the file past all
// patience is never lost and never leaves its attempt open: this program and
// the next read it as written at once, and the next record of whichever
// comes first writes it. One kept for a history since started anew closes
// nothing there.
TEST_F(UpdateHistoryFile, AnEndingTheFileCannotTakeIsKeptUntilTheNextRecordWritesIt) {
    enum class Next { thisProgram, theNextProgram, aNewHistory };
    for (const Next next : {Next::thisProgram, Next::theNextProgram, Next::aNewHistory}) {
        SCOPED_TRACE(int(next));
        const QString file = folder.filePath(QStringLiteral("history-%1.sqlite").arg(int(next)));
        auto updateHistory = std::make_unique<history::UpdateHistory>(file, kBrief);
        QStringList problems;
        updateHistory->setProblemReporter(
            [&problems](const QString& problem) { problems.append(problem); });
        const auto id = updateHistory->begin(kr5Start());
        ASSERT_TRUE(id);
        {
            OtherWriter other(file);
            updateHistory->finish(
                *id, {Result::succeeded, QStringLiteral("Updated"), QStringLiteral("02.06"), {}});
        }
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems.front().contains("it is kept in")) << problems.front().toStdString();
        const auto key = kr5Start().deviceKey;
        EXPECT_FALSE(updateHistory->openAttempt(key));
        EXPECT_FALSE(history::UpdateHistory(file).openAttempt(key));
        const auto seen = history::UpdateHistory(file).attempts();
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].result, Result::succeeded);
        EXPECT_EQ(seen[0].firmwareAfter, "02.06");

        switch (next) {
            case Next::thisProgram:
                updateHistory->setStatus(*id, 3);
                break;
            case Next::theNextProgram:
                updateHistory.reset();
                ASSERT_TRUE(history::UpdateHistory(file).begin(kr5Start(QStringLiteral("B"))));
                break;
            case Next::aNewHistory: {
                updateHistory.reset();
                ASSERT_TRUE(QFile::remove(file));
                QFile::remove(file + QStringLiteral("-wal"));
                QFile::remove(file + QStringLiteral("-shm"));
                history::UpdateHistory fresh(file);
                // The same number, another attempt.
                ASSERT_EQ(fresh.begin(kr5Start(QStringLiteral("NEW"))), id);
                ASSERT_TRUE(fresh.begin(kr5Start(QStringLiteral("B"))));
                const auto again = fresh.attempts();
                ASSERT_EQ(again.size(), 2U);
                EXPECT_FALSE(again[1].result);
                EXPECT_TRUE(fresh.openAttempt(key));
                continue;
            }
        }
        // On the file itself now: read without the one kept beside it.
        QFile::remove(file + QStringLiteral(".endings"));
        const auto written = history::UpdateHistory(file).attempts();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back().result, Result::succeeded);
        EXPECT_EQ(written.back().message, "Updated");
    }
}

// The file and its side files are the user's alone, and so is our folder,
// also when an earlier version left them open to others.
TEST_F(UpdateHistoryFile, TheFileAndItsFolderAreTheUsersAlone) {
    const QString file = history::UpdateHistory::defaultPath();
    const QString ours = QFileInfo(file).absolutePath();
    const struct Case {
        const char* name;
        bool earlierFiles;
    } cases[] = {{"made here", false}, {"left open by an earlier version", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(ours).removeRecursively());
        if (c.earlierFiles) {
            ASSERT_TRUE(QDir().mkpath(ours));
            ASSERT_EQ(::chmod(QFile::encodeName(ours).constData(), 0755), 0);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                QFile earlier(file + QLatin1String(suffix));
                ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
                ASSERT_EQ(::chmod(QFile::encodeName(earlier.fileName()).constData(), 0644), 0);
            }
        }
        {
            history::UpdateHistory updateHistory(file);
            ASSERT_TRUE(updateHistory.begin(kr5Start()));
            EXPECT_EQ(modeOf(ours), 0700U);
            for (const char* suffix : {"", "-wal", "-shm"}) {
                EXPECT_EQ(modeOf(file + QLatin1String(suffix)), 0600U) << suffix;
            }
        }
    }
    QDir(ours).removeRecursively();
}

// A file written before attempts named their logs keeps its rows and gains the column.
TEST_F(UpdateHistoryFile, AnOlderFileGainsTheLogColumn) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE attempts (id INTEGER PRIMARY KEY, device_key TEXT NOT "
                           "NULL, model TEXT, printer_serial TEXT, usb_location TEXT, "
                           "firmware_before TEXT, firmware_file TEXT, firmware_digest TEXT, "
                           "color_tables TEXT, started TEXT NOT NULL, status INTEGER, result "
                           "TEXT, message TEXT, firmware_after TEXT, color_tables_after TEXT, "
                           "ended TEXT);"
                           "INSERT INTO attempts (device_key, started, result) VALUES "
                           "('F7A0010514100000', '2026-01-31T09:05:07Z', 'succeeded');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    history::UpdateHistory updateHistory(path());
    ASSERT_EQ(updateHistory.attempts().size(), 1U);
    EXPECT_TRUE(updateHistory.attempts().front().logFile.isEmpty());
    const auto id = updateHistory.begin(kr5Start());
    ASSERT_TRUE(id);
    updateHistory.setLogFile(*id, QStringLiteral("/logs/one.log"));
    EXPECT_EQ(history::UpdateHistory(path()).attempts().front().logFile, "/logs/one.log");
    EXPECT_EQ(userVersion(path()), history::UpdateHistory::kLayoutVersion);
}

// Private means that others lose their access; the user's own is never given
// back, so a file the user made read-only stays so.
TEST_F(UpdateHistoryFile, MakingTheFilePrivateNeverMakesItWritable) {
    history::UpdateHistory(path()).attempts();
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
    history::UpdateHistory(path()).attempts();
    EXPECT_EQ(modeOf(path()), 0400U);
}
