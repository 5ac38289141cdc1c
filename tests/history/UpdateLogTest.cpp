/*
 * Checks the per-update log kept by UpdateLog against a fresh XDG_STATE_HOME for each test. The
 * file begin opens sits in tbprinters/logs with owner-only modes. Lines from NSLog and dumps from
 * frame reach only the logs they belong to, and nothing reaches a log after end. Pruning keeps at
 * most kKeptLogs files and kKeptBytes bytes and never drops an open log. A symbolic link standing
 * where either folder belongs makes begin fail and leaves the link's target untouched.
 */
#include "history/UpdateLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Version.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "tests/common/ScopedEnvironmentVariable.h"

// The log each update keeps on disk: what goes into it, who may read it, and
// how the folder is kept small.
namespace {

// Two keys, so a test can show that one printer's lines and frames stay out of the other printer's
// log.
const QString kKey = QStringLiteral("F7A0010514100000");
const QString kOtherKey = QStringLiteral("F7A0010514200000");

class UpdateLogFolder : public ::testing::Test {
  protected:
    // The destructor body runs before the members are destroyed, so both updates are ended while
    // XDG_STATE_HOME still points at this test's folder, whether or not the test ended them
    // itself.
    ~UpdateLogFolder() override {
        UpdateLog::end(kKey, QStringLiteral("test over"));
        UpdateLog::end(kOtherKey, QStringLiteral("test over"));
    }

    // An unreadable or missing file gives an empty string, so the contains and startsWith checks
    // fail rather than the test stopping.
    static QString contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The 07777 mask drops the file-type bits and keeps the permission bits and the set-id and
    // sticky bits, so a regular file of mode 0100600 gives 0600. A failed stat leaves the zeroed
    // struct, which gives 0.
    static mode_t permissions(const QString& path) {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 07777;
    }

    // Declared before stateHome, so the folder exists before the variable names it, and the
    // variable is restored before the folder goes.
    QTemporaryDir state;
    ScopedEnvironmentVariable stateHome{"XDG_STATE_HOME", QFile::encodeName(state.path())};
};

}  // namespace

TEST_F(UpdateLogFolder, KeepsAnUpdatesLinesAndFramesForTheUserAlone) {
    // The serial's slash becomes an underscore in the file name, as the check below shows:
    // "TKR5/0104" ends the name in "-TKR5_0104.log". The header line keeps the slash.
    const auto path = UpdateLog::begin(kKey, QStringLiteral("TKR5/0104"));
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).path(), state.path() + QStringLiteral("/tbprinters/logs"));
    EXPECT_TRUE(QFileInfo(*path).fileName().endsWith(QStringLiteral("-TKR5_0104.log")))
        << path->toStdString();
    // The log is readable by its owner alone, and so is the folder that holds it.
    EXPECT_EQ(permissions(*path), 0600u);
    EXPECT_EQ(permissions(UpdateLog::folder()), 0700u);

    // The escape byte must show up as the text \x1b, and the newline must split the message into
    // two log lines, each with its own prefix ending in "] ".
    platform::NSLog(QStringLiteral("a line \x1b[2Jfrom the printer\nforged line"));
    const QByteArray header(32, 'H');
    // Only 64 of the 70000 bytes are given. The dump shows them sixteen to a row with hex offsets,
    // so offset 00000030 (48) is an S row, and a closing line gives the full count.
    UpdateLog::frame(kKey, header + QByteArray(32, 'S'), 70000);
    // Here the count equals the bytes given, so this frame adds no "bytes in all" line, and the
    // count at the end stays at one.
    UpdateLog::frame(kKey, header, header.size());
    UpdateLog::end(kKey, QStringLiteral("The update failed."));
    // Written after end, so it must not appear in the file: the text still ends with the ending
    // line.
    platform::NSLog(QStringLiteral("after the ending"));

    const QString text = contents(*path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("tbprinters " TB_VERSION " update log of the "
                                               "printer F7A0010514100000, serial number "
                                               "TKR5/0104\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" starting up\n"))) << text.toStdString();
    // Each piece of a message is a line of its own, its control characters shown.
    EXPECT_TRUE(text.contains(QStringLiteral("a line \\x1b[2Jfrom the printer\n")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\] forged line\n"))));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "00000000  48 48 48 48 48 48 48 48  48 48 48 48 48 48 48 48  |HHHHHHHHHHHHHHHH|\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "00000030  53 53 53 53 53 53 53 53  53 53 53 53 53 53 53 53  |SSSSSSSSSSSSSSSS|\n")));
    EXPECT_EQ(text.count(QStringLiteral("bytes in all")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("... 70000 bytes in all\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("the update ended: The update failed.\n")))
        << text.toStdString();
}

// Lines written on a printer's queue are that printer's; others are everyone's.
TEST_F(UpdateLogFolder, APrintersQueueWritesToItsOwnLogOnly) {
    // Two updates are open at once, so each line can be checked against both logs.
    const auto mine = UpdateLog::begin(kKey, QStringLiteral("MINE"));
    const auto other = UpdateLog::begin(kOtherKey, QStringLiteral("OTHER"));
    ASSERT_TRUE(mine && other);
    const auto queue = platform::DispatchQueue::createSerial("printer");
    // Ties this queue to kKey's log, so a message logged on the queue goes to that log only.
    UpdateLog::tagQueue(*queue, kKey);
    queue->sync([] { platform::NSLog(QStringLiteral("on my printer's queue")); });
    // Untagged, so the main queue's line lands in every open log.
    platform::NSLog(QStringLiteral("on the main queue"));
    // A frame goes only to its key's log. Its 11 bytes show between bars in the dump's text
    // column.
    UpdateLog::frame(kOtherKey, QByteArray("other frame"), 11);

    EXPECT_TRUE(contents(*mine).contains(QStringLiteral("on my printer's queue")));
    EXPECT_FALSE(contents(*other).contains(QStringLiteral("on my printer's queue")));
    EXPECT_TRUE(contents(*mine).contains(QStringLiteral("on the main queue")));
    EXPECT_TRUE(contents(*other).contains(QStringLiteral("on the main queue")));
    EXPECT_FALSE(contents(*mine).contains(QStringLiteral("other frame")));
    EXPECT_TRUE(contents(*other).contains(QStringLiteral("|other frame|")));
}

// Many updates later the folder holds the newest logs, the open one among them.
TEST_F(UpdateLogFolder, KeepsTheNewestLogsWithinItsBounds) {
    // Begun first and never ended, so it is the oldest file, and pruning must still keep it.
    const auto open = UpdateLog::begin(kOtherKey, QStringLiteral("STILL-OPEN"));
    ASSERT_TRUE(open);
    QString first;
    QString last;
    // Five updates more than the bound, each begun and ended, so five older logs must go.
    for (int update = 0; update < UpdateLog::kKeptLogs + 5; ++update) {
        const auto path = UpdateLog::begin(kKey, QStringLiteral("TKR500104"));
        ASSERT_TRUE(path);
        UpdateLog::end(kKey, QStringLiteral("done"));
        (first.isEmpty() ? first : last) = *path;
    }
    const QStringList kept = UpdateLog::logFiles();
    EXPECT_EQ(kept.size(), UpdateLog::kKeptLogs);
    EXPECT_TRUE(kept.contains(*open));
    EXPECT_TRUE(kept.contains(last));
    // The first finished log is among those pruned, the newest is kept.
    EXPECT_FALSE(kept.contains(first));

    // A few big ones pass the size bound first.
    const QByteArray big(UpdateLog::kKeptBytes / 4, 'x');
    for (int index = 0; index < 5; ++index) {
        QFile file(UpdateLog::folder() + QStringLiteral("/00000000-big%1.log").arg(index));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(big);
    }
    // This begin prunes again, and the total must then fit within kKeptBytes with the open log
    // still there.
    ASSERT_TRUE(UpdateLog::begin(kKey, QStringLiteral("TKR500104")));
    qint64 bytes = 0;
    for (const QString& path : UpdateLog::logFiles()) {
        bytes += QFileInfo(path).size();
    }
    EXPECT_LE(bytes, UpdateLog::kKeptBytes);
    EXPECT_TRUE(UpdateLog::logFiles().contains(*open));
}

// A link where the log folder or the state folder above it belongs (planted,
// or left by a restore) is not followed: nothing it points at has its mode
// changed or a log written into it.
TEST_F(UpdateLogFolder, ALinkInTheFoldersPlaceIsNotFollowed) {
    // The first case puts a link in place of the state folder's tbprinters, the second one in
    // place of its logs folder.
    for (const char* linked : {"tbprinters", "tbprinters/logs"}) {
        SCOPED_TRACE(linked);
        QTemporaryDir elsewhere;
        // Set to 0755 so that any chmod to the folder's 0700, made through the link, would show up
        // in the check below.
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
        const QString place = state.path() + QLatin1Char('/') + QLatin1String(linked);
        // What the case before left: a link (removed as a file) or a folder.
        const QString top = state.path() + QStringLiteral("/tbprinters");
        // Removing a link as a file deletes only the link. A real folder left by the earlier case
        // fails that removal and is deleted recursively instead.
        if (!QFile::remove(top)) {
            QDir(top).removeRecursively();
        }
        // Creates the link's parent folder: the state folder in the first case, tbprinters in the
        // second.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(place).path()));
        ASSERT_TRUE(QFile::link(elsewhere.path(), place));

        EXPECT_FALSE(UpdateLog::begin(kKey, QStringLiteral("TKR500104")));
        EXPECT_EQ(permissions(elsewhere.path()), 0755u);
        EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
        // Ends the key in case begin did open a log, so the next case starts with no open update.
        UpdateLog::end(kKey, QStringLiteral("test over"));
    }
}
