#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// `update --all`: several simulated printers updated together in one
// process, each followed on lines of its own, closed by a summary. The
// printers run at a tenth of their times: at a hundredth the intermediate
// firmware restarts within 20 ms, before one of several printers has read
// its version under a sanitizer.
namespace {

// The summary's results by printer key, from the last line of --json output.
std::map<QString, QString> summaryResults(const QString& output) {
    const QJsonObject summary =
        QJsonDocument::fromJson(output.trimmed().split('\n').last().toUtf8()).object();
    EXPECT_EQ(summary["event"].toString(), "summary") << output.toStdString();
    std::map<QString, QString> results;
    for (const QJsonValue& row : summary["printers"].toArray()) {
        results[row["printer"].toString()] = row["result"].toString();
    }
    return results;
}

QProcessEnvironment withDataFolder(const QTemporaryDir& data) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    return environment;
}

const QString kFirst = QStringLiteral("F7A0010500100000");
const QString kSecond = QStringLiteral("F7A0010500200000");
const QString kThird = QStringLiteral("F7A0010500300000");

}  // namespace

TEST(UpdateAll, ThreePrintersOfOneModelAreUpdatedTogetherAndEachRecorded) {
    const QTemporaryDir data;
    const CliRun run = runCli(QStringLiteral("--simulate MV-KR5,MV-KR5,MV-KR5 update --all --yes"),
                              withDataFolder(data));
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    for (const char* row : {"F7A0010500100000  TKR500104  02.03  02.06  succeeded\n",
                            "F7A0010500200000  TKR500204  02.03  02.06  succeeded\n",
                            "F7A0010500300000  TKR500304  02.03  02.06  succeeded\n"}) {
        EXPECT_TRUE(run.output.contains(QLatin1String(row))) << run.output.toStdString();
    }
    EXPECT_TRUE(run.output.contains("printer           serial     from   to     result\n"));
    // Piped: each step a line of its own, prefixed with the printer's key.
    // Each line and each dialog says which printer it is about, by the serial
    // number printed on the printer.
    for (const char* serial : {"TKR500104", "TKR500204", "TKR500304"}) {
        EXPECT_TRUE(run.output.contains(QLatin1String(serial) + " [")) << run.output.toStdString();
    }
    EXPECT_FALSE(run.output.contains(kFirst + " [")) << run.output.toStdString();
    EXPECT_TRUE(run.errors.contains("*** TKR500204: Firmware update was successful!"))
        << run.errors.toStdString();

    const CliRun listed = runCli(QStringLiteral("--json history"), withDataFolder(data));
    ASSERT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    const QJsonArray attempts = QJsonDocument::fromJson(listed.output.toUtf8()).array();
    ASSERT_EQ(attempts.size(), 3) << listed.output.toStdString();
    QStringList serials;
    for (const QJsonValue& attempt : attempts) {
        EXPECT_EQ(attempt["result"].toString(), "succeeded");
        serials << attempt["printerSerialNumber"].toString();
    }
    serials.sort();
    EXPECT_EQ(serials, QStringList({"TKR500104", "TKR500204", "TKR500304"}));
}

TEST(UpdateAll, TheSummaryTellsEachPrintersResultAndTheExitStatusWhetherAllSucceeded) {
    struct Case {
        const char* printers;
        int exitStatus;
        std::map<QString, QString> results;
    } const cases[] = {
        // One printer loses power while programming: only its update fails.
        {"MV-KR5:time-scale=0.1,MV-KR5:time-scale=0.1:fault=power-loss,MV-KR5:time-scale=0.1",
         kExitFailure,
         {{kFirst, "succeeded"}, {kSecond, "failed"}, {kThird, "succeeded"}}},
        // Up to date or newer: not needed, which is no failure.
        {"MV-KR5:time-scale=0.1,MV-KR5:firmware=02.06,MV-KR5:firmware=02.10",
         kExitSuccess,
         {{kFirst, "succeeded"}, {kSecond, "not needed"}, {kThird, "not needed"}}},
        {"MV-KR5:firmware=02.06", kExitSuccess, {{kFirst, "not needed"}}},
        // Found in its update mode: recovered along with the others.
        {"MV-KR5:time-scale=0.1,MV-KR5:time-scale=0.1:update-mode",
         kExitSuccess,
         {{kFirst, "succeeded"}, {kSecond, "succeeded"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printers);
        const QTemporaryDir data;
        const CliRun run = runCli(QStringLiteral("--json --simulate %1 update --all --yes")
                                      .arg(QLatin1String(c.printers)),
                                  withDataFolder(data));
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors.toStdString();
        EXPECT_EQ(summaryResults(run.output), c.results) << run.output.toStdString();
    }
}

TEST(UpdateAll, AFailedPrinterIsNamedWithWhatItsUpdateSaid) {
    const QTemporaryDir data;
    const CliRun run = runCli(
        QStringLiteral("--simulate MV-KR5:time-scale=0.1,MV-KR5:time-scale=0.1:fault=power-loss "
                       "update --all --yes"),
        withDataFolder(data));
    EXPECT_EQ(run.exitStatus, kExitFailure);
    EXPECT_TRUE(run.output.contains("F7A0010500200000  TKR500204  02.03  02.03  failed\n"))
        << run.output.toStdString();
    EXPECT_TRUE(
        run.errors.contains("tbprinters-cli: TKR500204: failed: Previous firmware "
                            "version: 02.03 current version: 02.03\n"
                            "tbprinters-cli: TKR500204: The printer is back with firmware "
                            "02.03, not the new one. Power-cycle it, then run `tbprinters-cli "
                            "update --printer TKR500204` again.\n"
                            "tbprinters-cli: to send what happened to whoever helps: "
                            "tbprinters-cli report --printer TKR500204\n"))
        << run.errors.toStdString();
    // Offered the update again in its update mode, the failed printer is not
    // started over: one attempt each.
    const CliRun listed = runCli(QStringLiteral("--json history"), withDataFolder(data));
    EXPECT_EQ(QJsonDocument::fromJson(listed.output.toUtf8()).array().size(), 2)
        << listed.output.toStdString();
}

TEST(UpdateAll, JsonGivesEveryPrintersEventsThenTheSummary) {
    const CliRun run = runCli(QStringLiteral(
        "--json --simulate MV-KR5:time-scale=0.1,MV-KR5:time-scale=0.1 update --all --yes"));
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    const QStringList lines = run.output.trimmed().split('\n');
    ASSERT_GE(lines.size(), 10);
    std::map<QString, QStringList> events;
    for (const QString& line : lines.mid(0, lines.size() - 1)) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        events[event["printer"].toString()] << event["event"].toString();
    }
    ASSERT_EQ(events.size(), 2u);
    for (const auto& [key, names] : events) {
        EXPECT_EQ(names.last(), "succeeded") << key.toStdString();
        EXPECT_EQ(names.count("restarting"), 3) << key.toStdString();
    }
    const QJsonArray summary =
        QJsonDocument::fromJson(lines.last().toUtf8()).object()["printers"].toArray();
    ASSERT_EQ(summary.size(), 2);
    EXPECT_EQ(summary[0]["from"].toString(), "02.03");
    EXPECT_EQ(summary[0]["to"].toString(), "02.06");
}

// The one agreement answers for every printer: none asks or warns again, and
// a printer that has the shipped firmware is left alone, not installed again.
TEST(UpdateAll, OneAgreementAndNoPrinterAsksAgain) {
    const QTemporaryDir data;
    const CliRun run =
        runCli(QStringLiteral("--simulate MV-KR5:time-scale=0.01,MV-KR5:firmware=02.06:time-scale="
                              "0.01,MV-KR5:time-scale=0.01 update --all --yes"),
               withDataFolder(data));
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    EXPECT_EQ(run.errors.count("*** Attention:"), 1) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("  F7A0010500100000  TKR500104  02.03 -> 02.06\n"))
        << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("-- Warning --")) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains("installed again")) << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains("F7A0010500200000  TKR500204  02.06  02.06  not needed\n"))
        << run.output.toStdString();
}

TEST(UpdateAll, IsRefusedWithAPrinterKey) {
    const CliRun run =
        runCli(QStringLiteral("--simulate MV-KR5 update --all --yes --printer F7A0010500100000"));
    EXPECT_EQ(run.exitStatus, kExitUsage);
    EXPECT_TRUE(run.errors.contains("tbprinters-cli: update takes --all or --printer, not both"))
        << run.errors.toStdString();
}

// While any printer restarts a first Ctrl-C only warns; a second quits, and
// the summary still says where each printer was left.
TEST(UpdateAll, CtrlCWhileAPrinterRestartsWarnsFirstAndQuitsOnTheSecond) {
    RunningCli cli(
        QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.1,"
                       "MV-KR5:fault=no-return:time-scale=0.1 update --all --yes"));
    ASSERT_TRUE(interruptedTwiceWhileRestarting(cli));
    EXPECT_EQ(cli.process.exitCode(), kExitFailure);
    const std::map<QString, QString> interrupted{{kFirst, "interrupted"}, {kSecond, "interrupted"}};
    EXPECT_EQ(summaryResults(cli.output), interrupted) << cli.output.toStdString();
}

// The program ends while both printers restart; the next start finds them in
// their update mode with their attempts open, and carries both updates on.
TEST(UpdateAll, PrintersLeftInTheMiddleOfTheirUpdatesAreCarriedOnByTheNextRun) {
    const QTemporaryDir data;
    {
        RunningCli first(QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.1,"
                                        "MV-KR5:fault=no-return:time-scale=0.1 update --all --yes"),
                         withDataFolder(data));
        ASSERT_TRUE(first.readUntil([&] {
            return first.output.count("\"event\":\"restarting\"") == 2;
        })) << first.output.toStdString();
    }  // killed

    const CliRun next =
        runCli(QStringLiteral("--json --simulate MV-KR5:update-mode:time-scale=0.1,"
                              "MV-KR5:update-mode:time-scale=0.1 update --all --yes"),
               withDataFolder(data));
    ASSERT_EQ(next.exitStatus, kExitSuccess) << next.errors.toStdString();
    const std::map<QString, QString> succeeded{{kFirst, "succeeded"}, {kSecond, "succeeded"}};
    EXPECT_EQ(summaryResults(next.output), succeeded) << next.output.toStdString();
    const QJsonArray rows =
        QJsonDocument::fromJson(next.output.trimmed().split('\n').last().toUtf8())
            .object()["printers"]
            .toArray();
    for (const QJsonValue& row : rows) {
        EXPECT_EQ(row["from"].toString(), "02.03");
        EXPECT_EQ(row["to"].toString(), "02.06");
    }
}

// A printer back past its limit while the command still follows another:
// its update ends in this run after all, and the summary says how.
TEST(UpdateAll, APrinterBackPastItsLimitWhileAnotherIsFollowedGetsItsOwnEnding) {
    const QTemporaryDir data;
    const QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("tbprinters")));
    QFile defaults(config.filePath(QStringLiteral("tbprinters/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
    defaults.write(R"({"firmwareUpdateProgrammingLimitSeconds": 1})");
    defaults.close();
    QProcessEnvironment environment = withDataFolder(data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    // The first printer restarts in 2 s (20 at a tenth of its times), past
    // the limit, and the second in 8 s, so the command still follows it
    // when the first is back.
    const CliRun run =
        runCli(QStringLiteral("--json --simulate MV-KR5:firmware=02.05:time-scale=0.1:"
                              "restart-seconds=20,MV-KR5:firmware=02.05:time-scale=0.1:"
                              "restart-seconds=80 update --all --yes"),
               environment);
    EXPECT_EQ(run.exitStatus, kExitFailure);
    const std::map<QString, QString> results{{kFirst, "succeeded"}, {kSecond, "waiting"}};
    EXPECT_EQ(summaryResults(run.output), results) << run.output.toStdString();
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("\"event\":\"waiting\",\"printer\":\"%1\"").arg(kFirst)))
        << run.output.toStdString();
}
