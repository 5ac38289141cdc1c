/*
 * Runs the command-line program in child processes against a temporary home folder, then checks
 * the update log, the history and the gzipped tar report the program writes. Each test makes its
 * own Home, so runs within one test share their history and logs but no two tests do. The report
 * is read back by running the system tar on it, through tar and topFolder, which expect every
 * member under one folder named by a fixed prefix and a timestamp-shaped suffix. The tests cover a
 * failed update's log and its report, refused options and unwritable paths, which existing outputs
 * may be replaced, and cutting an oversized log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// What a technician gets from a user's machine: the log an update leaves on
// disk, and the report that gathers it with the history and the machine's state.
namespace {

// A home folder of the test's own, the program's folders in it.
struct Home {
    // Points HOME at the temporary folder and each XDG variable at a subfolder named by the
    // variable in lower case, such as xdg_state_home; the subfolders themselves are not created
    // here.
    Home() {
        environment.insert(QStringLiteral("HOME"), root.path());
        for (const char* folder : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
            environment.insert(QLatin1String(folder),
                               root.filePath(QLatin1String(folder).toString().toLower()));
        }
    }
    QTemporaryDir root;
    // Starts from the test's own environment, so PATH and every other variable still reach the
    // program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Returns the permission and special-mode bits of path; the result of stat is not checked, so a
// missing path gives 0 from the zero-initialized status.
mode_t permissions(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// Runs tar and returns its standard output; a run that takes over 30 seconds or exits nonzero
// fails the test but still returns whatever was read.
QString tar(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("tar"), arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The one folder every member of the archive is in, with its slash.
QString topFolder(const QString& archive) {
    // One member per line; SkipEmptyParts drops the empty piece left after the final newline.
    const QStringList members =
        tar({QStringLiteral("-tzf"), archive}).split('\n', Qt::SkipEmptyParts);
    if (members.isEmpty()) {
        ADD_FAILURE() << "no member in " << archive.toStdString();
        return {};
    }
    // Keeps the first member's leading path component and puts the slash back, so README.txt under
    // that folder yields the folder name followed by a slash.
    const QString folder = members.first().section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
    for (const QString& member : members) {
        EXPECT_TRUE(member.startsWith(folder)) << member.toStdString();
    }
    // The whole name must be the fixed prefix, eight digits, a dash and six digits, then the
    // slash, with nothing before or after.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tbprinters-report-\\d{8}-\\d{6}/$"))
                    .match(folder)
                    .hasMatch())
        << folder.toStdString();
    return folder;
}

}  // namespace

TEST(ReportCommand, AFailedUpdateLeavesItsLogAndTheReportHoldsItWithTheHistory) {
    Home home;
    // A power-loss fault at a hundredth of the simulated times makes the update fail quickly; the
    // hint on standard error names the report command for that printer's serial number.
    const CliRun update =
        runCli(QStringLiteral("--simulate MV-KR5:fault=power-loss:time-scale=0.01 update --yes"),
               home.environment);
    ASSERT_EQ(update.exitStatus, kExitFailure) << update.errors.toStdString();
    EXPECT_TRUE(update.errors.contains(
        "tbprinters-cli: to send what happened to whoever helps: tbprinters-cli report "
        "--printer TKR500104\n"))
        << update.errors.toStdString();

    const CliRun history =
        runCli(QStringLiteral("--json history --printer TKR500104"), home.environment);
    const QJsonArray attempts = QJsonDocument::fromJson(history.output.toUtf8()).array();
    ASSERT_EQ(attempts.size(), 1) << history.output.toStdString();
    // The history's only attempt records its log path relative to home, written with a leading
    // tilde.
    const QString shownPath = attempts[0][QLatin1String("logFile")].toString();
    ASSERT_TRUE(shownPath.startsWith(QStringLiteral("~/xdg_state_home/tbprinters/logs/")))
        << shownPath.toStdString();
    // mid(1) drops only the tilde and keeps the slash, so ~/xdg_state_home/... becomes the home
    // root followed by /xdg_state_home/....
    const QString logPath = home.root.path() + shownPath.mid(1);
    // The log file is owner-only at 0600, and the folder holding it at 0700.
    EXPECT_EQ(permissions(logPath), 0600u);
    EXPECT_EQ(permissions(QFileInfo(logPath).path()), 0700u);
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray log = logFile.readAll();
    // The rewrite and the image's command, the image by its first bytes and its size.
    EXPECT_TRUE(log.contains("sending printer command FW_UPDFLASH_REWRITE with payload size 0\n"));
    EXPECT_TRUE(log.contains("|.PFW_UPDFLASH_RE"));
    EXPECT_TRUE(log.contains("sending printer command FW_UPDFLASH_PROGRAM with payload size "));
    EXPECT_TRUE(log.contains("|.PFW_UPDFLASH_PR"));
    // Exactly one line may end in "bytes in all", and the whole log must stay under 64 KiB.
    EXPECT_EQ(log.count("bytes in all\n"), 1) << log.toStdString();
    EXPECT_LT(log.size(), 64 * 1024);
    // Its ending is the history's.
    const QString message = attempts[0][QLatin1String("message")].toString();
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(log.endsWith(QStringLiteral("the update ended: %1\n").arg(message).toUtf8()))
        << log.toStdString();

    const QString reportPath = home.root.filePath(QStringLiteral("for-support.tar.gz"));
    // A second run, simulating another model, writes the report for the failed update's printer to
    // a chosen path; it prints only that path on standard output and leaves the file at 0600.
    const CliRun report =
        runCli(QStringLiteral("--simulate MV14 report --printer TKR500104 -o ") + reportPath,
               home.environment);
    ASSERT_EQ(report.exitStatus, kExitSuccess) << report.errors.toStdString();
    EXPECT_EQ(report.output, reportPath + QLatin1Char('\n'));
    EXPECT_EQ(permissions(reportPath), 0600u);

    const QString folder = topFolder(reportPath);
    const QString logName = QStringLiteral("logs/") + QFileInfo(logPath).fileName();
    // The exact members in their order, with the log under logs/ by its own file name among the
    // fixed files, each then prefixed with the top folder.
    QStringList expected{"README.txt", "version.txt",   "printers.json", "history.json",
                         logName,      "defaults.json", "udev.txt",      "check-files.json"};
    for (QString& name : expected) {
        name.prepend(folder);
    }
    EXPECT_EQ(tar({QStringLiteral("-tzf"), reportPath}).split('\n', Qt::SkipEmptyParts), expected);
    // The report's history.json must equal what a fresh --json history run prints now.
    EXPECT_EQ(
        tar({QStringLiteral("-xzOf"), reportPath, folder + QStringLiteral("history.json")}),
        runCli(QStringLiteral("--json history --printer TKR500104"), home.environment).output);
    // The log in the report is the log on disk with each home-root prefix turned into a tilde.
    EXPECT_EQ(tar({QStringLiteral("-xzOf"), reportPath, folder + logName}),
              QString::fromUtf8(log).replace(home.root.path() + '/', QStringLiteral("~/")));
    // With no member named, -xzOf extracts every member to standard output, so this checks the
    // home root appears nowhere in the report.
    EXPECT_FALSE(tar({QStringLiteral("-xzOf"), reportPath}).contains(home.root.path()));
    const QString udev = tar({QStringLiteral("-xzOf"), reportPath, folder + "udev.txt"});
    EXPECT_TRUE(udev.contains("an MV14 is attached but not admitted")) << udev.toStdString();
}

// An unknown option is a usage error naming the options report takes; a path in a missing folder
// fails with a message naming the path and creates nothing.
TEST(ReportCommand, RefusesWhatItDoesNotTakeAndSaysWhenItCannotWrite) {
    Home home;
    const CliRun wrong = runCli(QStringLiteral("report --bogus"), home.environment);
    EXPECT_EQ(wrong.exitStatus, kExitUsage);
    EXPECT_EQ(wrong.errors,
              "tbprinters-cli: report takes no option \"--bogus\" (it takes --printer, -o); see "
              "--help\n");
    const QString nowhere = home.root.filePath(QStringLiteral("no-such-folder/report.tar.gz"));
    const CliRun unwritable =
        runCli(QStringLiteral("--simulate MV14 report -o ") + nowhere, home.environment);
    EXPECT_EQ(unwritable.exitStatus, kExitFailure);
    EXPECT_TRUE(unwritable.errors.contains(
        QStringLiteral("tbprinters-cli: the report %1 cannot be written: ").arg(nowhere)))
        << unwritable.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// The report replaces a file as an editor saves one, or leaves what is there
// as it was: nothing is written through a link, and a device, a pipe or a
// folder is neither written, replaced, deleted nor changed. Whatever the
// output is called, the members unpack into one folder of a safe name.
TEST(ReportCommand, TheOutputIsAFileReplacedWholeOrLeftAsItWas) {
    Home home;
    const QString linkTarget = home.root.filePath(QStringLiteral("notes.txt"));
    // What may already be at the output path before the report runs.
    enum class Target { none, file, linkToFile, fifo, folder, device };
    struct Case {
        const char* name;
        Target existing;
        // Whether the report must succeed and leave a regular file; it is true only for a new
        // path, including names made of or starting with dots, or for an existing regular file.
        bool written;
    } const cases[] = {
        {"report.tar.gz", Target::none, true},
        {"...tar.gz", Target::none, true},
        {"..tgz", Target::none, true},
        {".tar.gz", Target::none, true},
        {"x.tar.gz", Target::none, true},
        {"old.tar.gz", Target::file, true},
        {"link.tar.gz", Target::linkToFile, false},
        {"pipe.tar.gz", Target::fifo, false},
        {"folder.tar.gz", Target::folder, false},
        {"/dev/full", Target::device, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The link target is rewritten each round with fixed content and mode 0644, so every case
        // can check it was left untouched.
        QFile notes(linkTarget);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly | QIODevice::Truncate));
        notes.write("the user's notes\n");
        notes.close();
        ASSERT_EQ(::chmod(QFile::encodeName(linkTarget).constData(), 0644), 0);

        // The device case uses its absolute name as given; every other name goes into the
        // temporary home.
        const QString path = c.existing == Target::device
                                 ? QString::fromLatin1(c.name)
                                 : home.root.filePath(QString::fromLatin1(c.name));
        const QByteArray encoded = QFile::encodeName(path);
        switch (c.existing) {
            case Target::none:
            case Target::device:
                break;
            case Target::file: {
                QFile old(path);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("an older report\n");
                old.close();
                ASSERT_EQ(::chmod(encoded.constData(), 0644), 0);
                break;
            }
            case Target::linkToFile:
                ASSERT_TRUE(QFile::link(linkTarget, path));
                break;
            case Target::fifo:
                ASSERT_EQ(::mkfifo(encoded.constData(), 0644), 0);
                break;
            case Target::folder:
                ASSERT_TRUE(QDir().mkpath(path));
                break;
        }
        // lstat does not follow a link, so type, inode and device number here describe the path
        // itself; for a new path the call fails and before stays zeroed, which only the refused
        // cases compare.
        struct stat before {};
        ::lstat(encoded.constData(), &before);

        const CliRun report =
            runCli(QStringLiteral("--simulate MV14 report -o ") + path, home.environment);

        struct stat after {};
        // Something must still be at the path after every run, replaced or left alone.
        ASSERT_EQ(::lstat(encoded.constData(), &after), 0) << "the output is gone";
        QFile notesAfter(linkTarget);
        ASSERT_TRUE(notesAfter.open(QIODevice::ReadOnly));
        EXPECT_EQ(notesAfter.readAll(), "the user's notes\n");
        EXPECT_EQ(permissions(linkTarget), 0644U);
        if (c.written) {
            EXPECT_EQ(report.exitStatus, kExitSuccess) << report.errors.toStdString();
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(permissions(path), 0600U);
            // Opens the written file with tar and checks its single, correctly named top folder.
            topFolder(path);
        } else {
            EXPECT_EQ(report.exitStatus, kExitFailure);
            EXPECT_TRUE(report.errors.contains(
                QStringLiteral("cannot be written: it exists and is not a regular file; it was "
                               "left as it is")))
                << report.errors.toStdString();
            // The same mode, inode and device number mean the link, pipe, folder or device is the
            // very object that was there, not a replacement.
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        }
        // No scratch file is left beside it.
        const QStringList left =
            QDir(home.root.path())
                .entryList(QDir::Files | QDir::Hidden | QDir::System)
                .filter(QRegularExpression(QStringLiteral("^\\..*\\.[A-Za-z0-9]{6}$")));
        // The filter matches hidden names ending in a dot and six letters or digits, such as
        // .report.tar.gz.a1B2c3; any match fails the case.
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
}

// A runaway log does not make the report as large: its last mebibyte is
// taken, marked as cut.
TEST(ReportCommand, ALogPastAMebibyteIsCutToItsLastOne) {
    Home home;
    // The log is written straight into the state folder's logs folder, under a name of the same
    // form as the update's own logs.
    const QString logs = home.root.filePath(QStringLiteral("xdg_state_home/tbprinters/logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    const QString logPath = logs + QStringLiteral("/20261214T120000.000Z-TKR500104.log");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // Two mebibytes in all: 1048576 'h' bytes, then 1048572 't' bytes and "end\n", so the last
    // mebibyte is exactly the tail.
    const QByteArray head(1024 * 1024, 'h');
    const QByteArray tail = QByteArray(1024 * 1024 - 4, 't') + "end\n";
    log.write(head + tail);
    log.close();

    const QString reportPath = home.root.filePath(QStringLiteral("report.tar.gz"));
    const CliRun report =
        runCli(QStringLiteral("--simulate MV14 report -o ") + reportPath, home.environment);
    ASSERT_EQ(report.exitStatus, kExitSuccess) << report.errors.toStdString();
    const QString member =
        topFolder(reportPath) + QStringLiteral("logs/") + QFileInfo(logPath).fileName();
    const QString reported = tar({QStringLiteral("-xzOf"), reportPath, member});
    // The member must be the marker line naming the 1048576 bytes left out, followed by the whole
    // tail, with no 'h' byte kept.
    EXPECT_EQ(reported, QStringLiteral("[the first 1048576 bytes of this file are left out]\n") +
                            QString::fromLatin1(tail));
}
