/*
 * Checks how KOVRIN_Log rolls log files: the current file's lines move into an old file, and the
 * current file is emptied. The tests cover how the old name is derived, the size at which a roll
 * starts, and how the old file is trimmed to ten mebibytes from a line start. They also check that
 * a failed write of the old file keeps the current one, and the roll that setLogFile makes. Each
 * test resets the logger's shared state before and after, so one test's log file or buffer cannot
 * reach another.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <vector>

#include "SystemLogRecorder.h"
#include "TestFiles.h"
#include "support/KOVRIN_Log.h"

namespace {

class KOVRIN_LogRollingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        KOVRIN_Log::resetForTesting();
    }
    void TearDown() override { KOVRIN_Log::resetForTesting(); }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(KOVRIN_LogRollingTest, OldFileNameReplacesTheExtension) {
    const struct Case {
        const char* name;
        const char* oldName;
    } cases[] = {
        {"app", "app_old.log"},           {"app.log", "app_old.log"},
        {"app.txt", "app_old.txt"},       {"app.tar.gz", "app.tar_old.gz"},
        {"v1.2/app", "v1.2/app_old.log"},
    };
    // The directory with a dot in its name shows that only the file name's extension is replaced.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("v1.2")));
    for (const Case& c : cases) {
        const QString current = path(QLatin1String(c.name));
        const QString old = path(QLatin1String(c.oldName));
        ASSERT_TRUE(writeFile(current, "a line\n"));
        SystemLogRecorder systemLog;

        // No old path is given, so the name is derived. A limit of 1 makes any non-empty file
        // roll.
        KOVRIN_Log::rollLogFile(current, std::nullopt, 1);

        EXPECT_EQ(readFile(old), QByteArray("a line\n")) << c.name;
        EXPECT_EQ(QFileInfo(current).size(), 0) << c.name;
        // The old file is given mode 0664.
        EXPECT_EQ(permissionsOf(old), 0664) << c.name;
        EXPECT_EQ(systemLog.messages(),
                  (QStringList{QStringLiteral("Rolling log file."),
                               QStringLiteral("Rolled previous log file into ") + old,
                               QStringLiteral("Starting new log file at ") + current}))
            << c.name;
        QFile::remove(old);
    }
}

TEST_F(KOVRIN_LogRollingTest, RollsOnlyOnceTheFileHasReachedTheSize) {
    const QString current = path(QStringLiteral("app.log"));
    const QString old = path(QStringLiteral("history.log"));
    // 99 stays below the limit of 100 and is left alone. 100 reaches it and rolls into the given
    // old path.
    for (const qint64 size : {99, 100}) {
        ASSERT_TRUE(writeFile(current, QByteArray(size, 'x')));
        KOVRIN_Log::rollLogFile(current, old, 100);
        EXPECT_EQ(QFile::exists(old), size == 100) << size;
        EXPECT_EQ(QFileInfo(current).size(), size == 100 ? 0 : size) << size;
    }

    SystemLogRecorder systemLog;
    // A missing file rolls nothing, even with a limit of 0, and logs nothing.
    KOVRIN_Log::rollLogFile(path(QStringLiteral("missing.log")), std::nullopt, 0);
    EXPECT_TRUE(systemLog.messages().isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing_old.log"))));
}

// The old file keeps at most 10485760 bytes and starts at a line start: the cut looks
// for the first newline at or after (combined length - 10485761).
TEST_F(KOVRIN_LogRollingTest, OldFileKeepsItsLastTenMebibytesFromALineStart) {
    const struct Case {
        const char* name;
        qsizetype combinedSize;
        std::vector<qsizetype> newlines;
        qsizetype currentSize;  // the rest was in the old file
        // In the second row, 10485761 - 10485761 = 0 and the first newline at or after 0 is at 4,
        // so 5 bytes go. In the third row the start is 3: the newline at 2 is passed over, and the
        // one at 20 gives a cut of 21.
        qsizetype cut;          // bytes removed from the front
    } cases[] = {
        {"exactly 10 MiB stays whole", 10485760, {4}, 8, 0},
        {"one byte more cuts through the first newline", 10485761, {4}, 8, 5},
        {"newlines before the window are passed over", 10485764, {2, 20}, 8, 21},
        {"no newline leaves nothing", 10485761, {}, 8, 10485761},
        {"a current file larger than the window", 10485770, {100}, 10485766, 101},
    };
    const QString current = path(QStringLiteral("app.log"));
    const QString old = path(QStringLiteral("app_old.log"));
    for (const Case& c : cases) {
        // The text the two files hold together, old file first. The cut counts from its start.
        QByteArray combined(c.combinedSize, 'a');
        for (const qsizetype at : c.newlines) {
            combined[at] = '\n';
        }
        ASSERT_TRUE(writeFile(old, combined.left(c.combinedSize - c.currentSize)));
        ASSERT_TRUE(writeFile(current, combined.right(c.currentSize)));

        // Any content reaches the limit of 1, so every row rolls.
        KOVRIN_Log::rollLogFile(current, std::nullopt, 1);

        const QByteArray kept = readFile(old);
        EXPECT_EQ(kept.size(), c.combinedSize - c.cut) << c.name;
        EXPECT_TRUE(kept == combined.mid(c.cut)) << c.name;
        EXPECT_EQ(QFileInfo(current).size(), 0) << c.name;
    }
}

// Emptying the current file after its lines could not be kept would lose them.
TEST_F(KOVRIN_LogRollingTest, FailedOldFileLeavesTheCurrentFileAlone) {
    const QString current = path(QStringLiteral("app.log"));
    const QString old = path(QStringLiteral("missing-directory/app_old.log"));
    ASSERT_TRUE(writeFile(current, "keep me\n"));
    SystemLogRecorder systemLog;

    // The old path's directory does not exist, so the roll stops after the error and the current
    // file keeps its text.
    KOVRIN_Log::rollLogFile(current, old, 1);

    EXPECT_EQ(systemLog.messages(),
              (QStringList{QStringLiteral("Rolling log file."),
                           QStringLiteral("Error writing old log file to ") + old}));
    EXPECT_EQ(readFile(current), QByteArray("keep me\n"));
}

TEST_F(KOVRIN_LogRollingTest, SetLogFileRollsAtOneMebibyte) {
    for (const qsizetype size : {1048575, 1048576}) {
        // Reset each round, so each setLogFile meets a fresh logger with only this round's pending
        // buffer.
        KOVRIN_Log::resetForTesting();
        const QString current = path(QStringLiteral("size-%1/app.log").arg(size));
        const QString old = path(QStringLiteral("size-%1/app_old.log").arg(size));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(current).path()));
        const QByteArray earlier(size, 'x');
        ASSERT_TRUE(writeFile(current, earlier));
        // Logged before any file is set, so the message waits in the pending buffer.
        KOVRIN_Log::debug(QStringLiteral("pending"));
        const QByteArray buffered = KOVRIN_Log::pendingBufferForTesting().value().toUtf8();

        ASSERT_TRUE(KOVRIN_Log::setLogFile(current));

        // 1048576 bytes reach the limit: the earlier text moves to the old file, and the current
        // file holds only the buffered text. One byte fewer keeps both in the current file.
        const bool rolled = size == 1048576;
        EXPECT_EQ(readFile(current), rolled ? buffered : earlier + buffered) << size;
        EXPECT_EQ(readFile(old), rolled ? earlier : QByteArray()) << size;
    }
}
