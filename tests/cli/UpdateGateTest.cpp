#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "Classes/UpdateOwnership.h"
#include "CliProcess.h"
#include "cli/CommandLine.h"

// Another program owns a printer's update. Whatever change this program is
// asked for, however it was started (another environment, another user, the
// lock file deleted under the owner), nothing is sent to the printer, the
// owner's attempt stays as it was, and the refusal names the owner. (Every
// program here simulates its own printer at the same key and serial number,
// as two programs would see one real printer.)
namespace {

// "sending printer command" is the log's line for every frame sent.
const QString kFrameSent = QStringLiteral("sending printer command");
constexpr uid_t kNobody = 65534;

struct Start {
    const char* name;
    // Changes the environment the second program starts with; the folder is
    // one of the test's own for it to use.
    std::function<void(QProcessEnvironment&, const QString& folder)> environment;
    bool asNobody = false;
};

// Whether every folder above path lets other users through.
bool othersReach(const QString& path) {
    for (QFileInfo folder(path); !folder.isRoot(); folder = QFileInfo(folder.path())) {
        if (!folder.permission(QFileDevice::ExeOther)) {
            return false;
        }
    }
    return true;
}

CliRun runAs(const QString& line, const QProcessEnvironment& environment, bool asNobody) {
    QProcess cli;
    cli.setProcessEnvironment(environment);
    if (asNobody) {
        cli.setChildProcessModifier([] {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                ::_exit(125);
            }
        });
    }
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli"),
              line.split(' '));
    cli.closeWriteChannel();
    if (!cli.waitForFinished(60000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

QStringList lockFiles() {
    return QDir(UpdateOwnership::lockFolder()).entryList({QStringLiteral("*.lock")}, QDir::Files);
}

}  // namespace

TEST(UpdateGate, NoChangeReachesAPrinterAnotherProgramUpdatesHoweverTheSecondIsStarted) {
    const QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    RunningCli owner(
        QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.01 update --yes"),
        environment);
    ASSERT_TRUE(owner.readUntil([&] { return owner.output.contains("\"event\":\"restarting\""); }))
        << owner.errors.toStdString();
    const QString process = QString::number(owner.process.processId());
    const QString refusal = QStringLiteral("Process %1 is updating it.").arg(process);

    const Start starts[] = {
        {"TheSameEnvironment", [](QProcessEnvironment&, const QString&) {}},
        {"NoRuntimeFolder",
         [](QProcessEnvironment& changed, const QString&) {
             changed.remove(QStringLiteral("XDG_RUNTIME_DIR"));
         }},
        {"AnotherTemporaryFolder",
         [](QProcessEnvironment& changed, const QString& folder) {
             changed.insert(QStringLiteral("TMPDIR"), folder);
             changed.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
         }},
        {"AnotherUser",
         [](QProcessEnvironment& changed, const QString& folder) {
             for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                          "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
                 changed.insert(QString::fromLatin1(variable), folder);
             }
         },
         true},
        {"TheLockFileDeletedUnderTheOwner",
         [](QProcessEnvironment&, const QString&) {
             for (const QString& file : lockFiles()) {
                 QFile::remove(UpdateOwnership::lockFolder() + QLatin1Char('/') + file);
             }
         }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        if (start.asNobody &&
            (::geteuid() != 0 || !othersReach(QCoreApplication::applicationDirPath()))) {
            ADD_FAILURE() << "cannot run the program as another user here";
            continue;
        }
        QTemporaryDir folder;
        QProcessEnvironment second = environment;
        start.environment(second, folder.path());
        if (start.asNobody) {
            ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), kNobody, kNobody), 0);
            // The test's lock folder lies in its own folder; another user
            // passes through it as through /run/lock.
            const QByteArray above =
                QFile::encodeName(QFileInfo(UpdateOwnership::lockFolder()).path());
            ASSERT_EQ(::chmod(above.constData(), 0711), 0);
        }
        if (lockFiles().isEmpty()) {
            // Deleted: the owner takes its lock again before anyone else can.
            const QDeadlineTimer deadline(30000);
            while (lockFiles().isEmpty() && !deadline.hasExpired()) {
                owner.process.waitForReadyRead(50);
            }
            ASSERT_FALSE(lockFiles().isEmpty()) << "the owner did not take its lock again";
        }
        for (const char* command : {"update --yes", "usb-serial on", "reset-counter M"}) {
            SCOPED_TRACE(command);
            const CliRun run = runAs(QStringLiteral("-v --simulate MV-KR5:firmware=02.05 %1")
                                         .arg(QLatin1String(command)),
                                     second, start.asNobody);
            EXPECT_EQ(run.exitStatus, kExitFailure) << run.errors.toStdString();
            EXPECT_TRUE(run.errors.contains(refusal)) << run.errors.toStdString();
            EXPECT_FALSE(run.errors.contains(kFrameSent)) << run.errors.toStdString();
        }
    }

    // The owner's attempt is as the owner left it: open, and still its own.
    ASSERT_EQ(owner.process.state(), QProcess::Running) << owner.errors.toStdString();
    const QJsonArray attempts =
        QJsonDocument::fromJson(
            runCli(QStringLiteral("--json history"), environment).output.toUtf8())
            .array();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0]["result"].toString(), "open")
        << QJsonDocument(attempts).toJson().toStdString();
}
