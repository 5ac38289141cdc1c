#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// One owner per update: a second program leaves a printer that another is
// updating alone and says whose it is; once the owner is gone, only an
// update the user agrees to carries the unfinished one on. (Every program
// here simulates its own printer at the same key, as two programs would see
// one real printer.)
namespace {

// "sending printer command" is the log's line for every frame sent.
const QString kFrameSent = QStringLiteral("sending printer command");

}  // namespace

TEST(UpdateOwner, ASecondProgramTouchesNothingAndOnlyAnAgreedUpdateCarriesOn) {
    // A history of its own: the other tests' updates are not this one's attempts.
    const QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    RunningCli owner(
        QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.01 update --yes"),
        environment);
    ASSERT_TRUE(owner.readUntil([&] { return owner.output.contains("\"event\":\"restarting\""); }))
        << owner.errors.toStdString();
    const QString process = QString::number(owner.process.processId());

    const CliRun listed = runCli(QStringLiteral("-v --simulate MV-KR5 list"), environment);
    EXPECT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    EXPECT_TRUE(listed.output.contains(
        QStringLiteral("Being updated by another program (process %1)").arg(process)))
        << listed.output.toStdString();
    EXPECT_FALSE(listed.errors.contains(kFrameSent)) << listed.errors.toStdString();

    const CliRun second = runCli(QStringLiteral("-v --simulate MV-KR5 update --yes"), environment);
    EXPECT_EQ(second.exitStatus, kExitFailure);
    EXPECT_TRUE(second.errors.contains(
        QStringLiteral("Process %1 is updating it. Wait until its update has ended.").arg(process)))
        << second.errors.toStdString();
    EXPECT_FALSE(second.errors.contains(kFrameSent)) << second.errors.toStdString();
    // Left alone, not failed: nothing happened here for a report to gather.
    EXPECT_FALSE(second.errors.contains("tbprinters-cli report")) << second.errors.toStdString();

    // Killed between its restarts: the printer waits in its update mode, the
    // attempt stays open, and the lock went with the process.
    ::kill(static_cast<pid_t>(owner.process.processId()), SIGKILL);
    ASSERT_TRUE(owner.process.waitForFinished(10000));

    for (const char* command : {"info", "list", "reset-counter M", "usb-serial on"}) {
        SCOPED_TRACE(command);
        const CliRun reading =
            runCli(QStringLiteral("-v --simulate MV-KR5:update-mode %1").arg(command), environment);
        EXPECT_FALSE(reading.errors.contains("FLASH_")) << reading.errors.toStdString();
        EXPECT_FALSE(reading.errors.contains("carrying on update attempt"));
    }
    const CliRun info = runCli(QStringLiteral("--simulate MV-KR5:update-mode info"), environment);
    EXPECT_TRUE(info.output.contains("Update interrupted; run \"tbprinters-cli update\""))
        << info.output.toStdString();

    const CliRun finished = runCli(
        QStringLiteral("--simulate MV-KR5:update-mode:time-scale=0.01 update --yes"), environment);
    EXPECT_EQ(finished.exitStatus, kExitSuccess) << finished.errors.toStdString();
    EXPECT_TRUE(finished.errors.contains("An update of this printer did not finish"))
        << finished.errors.toStdString();
    const QJsonArray attempts =
        QJsonDocument::fromJson(
            runCli(QStringLiteral("--json history"), environment).output.toUtf8())
            .array();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0]["result"].toString(), "succeeded");
    EXPECT_EQ(attempts[0]["firmwareAfter"].toString(), "02.06");
}
