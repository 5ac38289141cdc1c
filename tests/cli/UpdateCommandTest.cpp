#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// The update command as a user runs it: the program in a process of its own,
// on simulated printers whose update takes a hundredth of a real one's time.

TEST(UpdateCommand, ExitStatusTellsWhetherThePrinterRunsTheNewFirmware) {
    struct Case {
        const char* line;
        int exitStatus;
        const char* lastLineOrError;
    } const cases[] = {
        {"--simulate MV-KR5:time-scale=0.01 update --yes", kExitSuccess, "Firmware Version: 02.06"},
        // Found in its update mode: recovered.
        {"--simulate MV-KR5:update-mode:time-scale=0.01 update --yes", kExitSuccess,
         "Firmware Version: 02.06"},
        {"--admit all --simulate MV28:firmware=01.00:time-scale=0.01 update --yes", kExitSuccess,
         "Firmware Version: 01.05"},
        {"--simulate MV-KR5:firmware=02.10 update --yes", kExitSuccess,
         "Firmware update not needed: the printer has firmware 02.10 installed."},
        {"--simulate MV-KR5:firmware=02.10:time-scale=0.01 update --yes --allow-older",
         kExitSuccess, "Firmware Version: 02.06"},
        // A failure keeps its report and adds what the printer did and what to do now.
        {"--simulate MV-KR5:fault=power-loss:time-scale=0.01 update --yes", kExitFailure,
         "tbprinters-cli: the update failed: Previous firmware version: 02.03 current version: "
         "02.03\ntbprinters-cli: The printer is back with firmware 02.03, not the new one. "
         "Power-cycle it, then run `tbprinters-cli update --printer TKR500104` again.\n"},
        {"--simulate MV-KR5:fault=stays-in-update-mode:time-scale=0.01 update --yes", kExitFailure,
         "tbprinters-cli: The printer is back but still in its firmware update mode (it reports "
         "02.06). Power-cycle it, then run `tbprinters-cli update --printer TKR500104` "
         "again.\n"},
        {"--simulate MV-KR5:fault=image-refused:time-scale=0.01 update --yes", kExitFailure,
         "tbprinters-cli: the update failed:"},
        {"--simulate MV-KR5,MV-KR5 update --yes", kExitUsage,
         "tbprinters-cli: 2 printers found; name one with --printer KEY"},
        {"--simulate MV-KR5 update --yes --printer 0000000000000000", kExitFailure,
         "tbprinters-cli: no printer with the key or serial number 0000000000000000; the "
         "printers: F7A0010500100000 (MV-KR5 TKR500104)\n"},
        {"--simulate MV-KR5 update --yes --bogus", kExitUsage,
         "tbprinters-cli: update takes no option \"--bogus\" (it takes --printer, --all, --yes, "
         "--allow-older); see --help\n"},
        // No terminal to ask on and no --yes: refused before anything happens.
        {"--simulate MV-KR5 update", kExitUsage, "tbprinters-cli: update asks for the user's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun run = runCli(QString::fromLatin1(c.line));
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors.toStdString();
        const QString expected = QString::fromLatin1(c.lastLineOrError);
        const QString& where = c.exitStatus == kExitSuccess ? run.output : run.errors;
        EXPECT_TRUE(where.contains(expected)) << where.toStdString();
    }
}

// Gone with its first table: the new firmware runs, yet the update is not
// done, and the failure says what is missing; the next run writes the tables.
TEST(UpdateCommand, APrinterGoneDuringItsTablesIsToldSoAndFinishedByTheNextRun) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const CliRun gone =
        runCli(QStringLiteral(
                   "--simulate MV-KR5:firmware=02.05:unplug-on=20:time-scale=0.01 update --yes"),
               environment);
    EXPECT_EQ(gone.exitStatus, kExitFailure);
    EXPECT_TRUE(gone.errors.contains(
        "tbprinters-cli: Previous firmware version: 02.05 current version: 02.06 The color "
        "tables were not all written; they are written once the printer is back. Power-cycle "
        "it, then run `tbprinters-cli update --printer TKR500104` again.\n"))
        << gone.errors.toStdString();

    const CliRun next =
        runCli(QStringLiteral("--simulate MV-KR5:firmware=02.06:time-scale=0.01 update --yes"),
               environment);
    EXPECT_EQ(next.exitStatus, kExitSuccess) << next.errors.toStdString();
    EXPECT_TRUE(next.output.contains("succeeded: Firmware version updated from 02.05 to 02.06"))
        << next.output.toStdString();
}

TEST(UpdateCommand, ListSaysWhenAFamilyPrinterIsNotAdmitted) {
    const CliRun notAdmitted = runCli(QStringLiteral("--simulate MV26 list"));
    EXPECT_EQ(notAdmitted.exitStatus, kExitSuccess);
    EXPECT_TRUE(notAdmitted.output.isEmpty()) << notAdmitted.output.toStdString();
    EXPECT_TRUE(notAdmitted.errors.contains(
        "tbprinters-cli: an MV26 is attached but not admitted; admit it with --admit MV26"))
        << notAdmitted.errors.toStdString();

    const CliRun admitted = runCli(QStringLiteral("--admit MV26 --simulate MV26 list"));
    EXPECT_EQ(admitted.exitStatus, kExitSuccess);
    EXPECT_TRUE(admitted.output.contains("MV26")) << admitted.output.toStdString();
    EXPECT_FALSE(admitted.errors.contains("not admitted"));
}

// The benchmark's measure of how long the window can stall is there when asked for.
TEST(UpdateCommand, TheLongestMainQueueBlockIsReportedWhenAskedFor) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TB_MAIN_QUEUE_LONGEST"), QStringLiteral("1"));
    const CliRun watched = runCli(QStringLiteral("--simulate MV-KR5 list"), environment);
    EXPECT_EQ(watched.exitStatus, kExitSuccess);
    EXPECT_TRUE(watched.errors.contains("longest main-queue block: "))
        << watched.errors.toStdString();
    EXPECT_FALSE(runCli(QStringLiteral("--simulate MV-KR5 list")).errors.contains("longest"));
}

// --json: one object per event and line, the last one the ending.
TEST(UpdateCommand, JsonGivesOneObjectPerEvent) {
    const CliRun run =
        runCli(QStringLiteral("--json --simulate MV-KR5:time-scale=0.01 update --yes"));
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    const QStringList lines = run.output.trimmed().split('\n');
    ASSERT_GE(lines.size(), 5);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith("{\"elapsed\":") && line.endsWith('}')) << line.toStdString();
    }
    EXPECT_TRUE(lines.last().contains("\"event\":\"succeeded\"")) << lines.last().toStdString();
    // Quiet unless asked: no log lines on standard error.
    EXPECT_FALSE(run.errors.contains("sending printer command")) << run.errors.toStdString();
}

// Before the agreement: the shipped firmware, already installed, is installed again.
TEST(UpdateCommand, APrinterOnTheShippedFirmwareIsToldItIsInstalledAgain) {
    const CliRun run =
        runCli(QStringLiteral("--simulate MV-KR5:firmware=02.06:time-scale=0.01 update --yes"));
    EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.startsWith(
        "tbprinters-cli: This printer already has 02.06; it will be installed again.\n*** "
        "Attention:"))
        << run.errors.toStdString();
}

// The printer in its update mode never reads as updated, and a printer that
// does not come back is awaited no longer than the limit, with the command
// line's advice: the update does not go on by itself once it has ended.
TEST(UpdateCommand, AFailureAfterProgrammingSaysWhatToDoFromTheCommandLine) {
    const CliRun stays = runCli(QStringLiteral(
        "--simulate MV-KR5:fault=stays-in-update-mode:time-scale=0.01 update --yes"));
    EXPECT_FALSE(stays.output.contains("The printer is back with firmware 02.06"))
        << stays.output.toStdString();

    QTemporaryDir config;
    QDir(config.path()).mkpath(QStringLiteral("tbprinters"));
    QFile defaults(config.filePath(QStringLiteral("tbprinters/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"firmwareUpdateRestartLimitSeconds": 1})");
    defaults.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    const CliRun gone =
        runCli(QStringLiteral("--simulate MV-KR5:fault=no-return:time-scale=0.01 update --yes"),
               environment);
    EXPECT_EQ(gone.exitStatus, kExitFailure);
    EXPECT_TRUE(
        gone.errors.contains("tbprinters-cli: The printer has not come back. Power-cycle it, "
                             "then run `tbprinters-cli update --printer TKR500104` again.\n"))
        << gone.errors.toStdString();
    EXPECT_FALSE(gone.errors.contains("goes on")) << gone.errors.toStdString();
}

// Between the restarts a first Ctrl-C only warns, as quitting then can leave
// the printer in its update mode; a second one quits, and says so.
TEST(UpdateCommand, CtrlCWhileThePrinterRestartsWarnsFirstAndQuitsOnTheSecond) {
    RunningCli cli(
        QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.01 update --yes"));
    ASSERT_TRUE(interruptedTwiceWhileRestarting(cli));
    EXPECT_EQ(cli.process.exitCode(), kExitFailure);
}

// Each update is recorded; history lists the attempts. A history that
// cannot be written is reported, and the update goes on.
TEST(UpdateCommand, HistoryListsTheRecordedAttempts) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());

    ASSERT_EQ(runCli(QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes"), environment)
                  .exitStatus,
              kExitSuccess);
    const CliRun listed = runCli(QStringLiteral("--json history"), environment);
    ASSERT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    const QJsonArray attempts = QJsonDocument::fromJson(listed.output.toUtf8()).array();
    ASSERT_EQ(attempts.size(), 1) << listed.output.toStdString();
    EXPECT_EQ(attempts[0]["result"].toString(), "succeeded");
    EXPECT_EQ(attempts[0]["firmwareBefore"].toString(), "02.03");
    EXPECT_EQ(attempts[0]["firmwareAfter"].toString(), "02.06");

    const CliRun text = runCli(QStringLiteral("history"), environment);
    const QStringList lines = text.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.output.toStdString();
    // A header row, its titles over their columns.
    EXPECT_TRUE(lines[0].startsWith("Started ")) << lines[0].toStdString();
    EXPECT_EQ(lines[0].indexOf("Printer"), lines[1].indexOf("MV-KR5 TKR500104"));
    EXPECT_TRUE(lines[0].endsWith("Firmware        Result")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("MV-KR5 TKR500104  02.03 -> 02.06  succeeded"))
        << lines[1].toStdString();
    EXPECT_TRUE(
        runCli(QStringLiteral("history --printer NOSUCHPRINTER"), environment).output.isEmpty());

    // A file where the history's folder should be.
    QFile blocker(data.filePath(QStringLiteral("tbprinters")));
    ASSERT_TRUE(QDir(data.path()).rename(QStringLiteral("tbprinters"), QStringLiteral("moved")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const CliRun unrecorded =
        runCli(QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes"), environment);
    EXPECT_EQ(unrecorded.exitStatus, kExitSuccess) << unrecorded.errors.toStdString();
    EXPECT_TRUE(unrecorded.errors.startsWith(
        QStringLiteral("tbprinters-cli: The update history %1/tbprinters/update-history.sqlite "
                       "cannot be written (its folder cannot be made): if this update is "
                       "interrupted, it cannot be carried on.\n")
            .arg(data.path())))
        << unrecorded.errors.toStdString();
    EXPECT_TRUE(unrecorded.errors.contains("The update history cannot be written"))
        << unrecorded.errors.toStdString();
    EXPECT_EQ(runCli(QStringLiteral("history"), environment).exitStatus, kExitFailure);
}

// A settings text is read for what it says: "no" never turns downgrades on,
// and a text that is neither is said once and leaves the default.
TEST(UpdateCommand, TheOlderFirmwareSettingIsReadStrictly) {
    struct Case {
        const char* stored;
        const char* outcome;
        bool warned;
    } const cases[] = {
        {"\"no\"", "Firmware update not needed", false},
        {"\"off\"", "Firmware update not needed", false},
        {"\"maybe\"", "Firmware update not needed", true},
        {"\"YES\"", "Firmware Version: 02.06", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QTemporaryDir config;
        ASSERT_TRUE(QDir().mkpath(config.filePath("tbprinters")));
        QFile file(config.filePath("tbprinters/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("{\"installOlderFirmwareVersion\": ") + c.stored + "}");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

        const CliRun run =
            runCli(QStringLiteral("--simulate MV-KR5:firmware=02.07:time-scale=0.01 update --yes"),
                   environment);
        EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(QLatin1String(c.outcome))) << run.output.toStdString();
        const QString warning =
            QStringLiteral(
                "tbprinters-cli: the setting \"installOlderFirmwareVersion\" is %1, not true or "
                "false; using false\n")
                .arg(QString::fromLatin1(c.stored));
        EXPECT_EQ(run.errors.count(warning), c.warned ? 1 : 0) << run.errors.toStdString();
    }
}
