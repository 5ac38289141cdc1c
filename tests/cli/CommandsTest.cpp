#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "CliProcess.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"

namespace {

// The command run as the command line gives it, a usage error as the process has it.
int exitStatus(const QString& command, const QStringList& arguments) {
    const ParsedCommandLine parsed = parseCommandLine(
        QStringList{"tbprinters-cli", "--simulate", "MV-KR5", command} + arguments);
    return parsed.invocation ? runCommand(*parsed.invocation) : kExitUsage;
}

}  // namespace

TEST(Commands, ExitStatusSaysHowItWent) {
    struct Case {
        const char* command;
        QStringList arguments;
        int exitStatus;
    } const cases[] = {
        {"list", {}, kExitSuccess},
        {"list", {"extra"}, kExitUsage},
        {"list", {"--printer", "F7A0010500100000"}, kExitUsage},
        {"info", {"--printer"}, kExitUsage},
        {"info", {"--printer", "F7A0010500100000"}, kExitSuccess},
        {"info", {"--printer", "f7a0010500100000"}, kExitSuccess},
        {"info", {"--printer", "0000000000000000"}, kExitFailure},
        // The simulated MV-KR5's serial number names it as well as its key.
        {"info", {"--printer", "tkr500104"}, kExitSuccess},
        {"reset-counter", {}, kExitUsage},
        {"reset-counter", {"X"}, kExitUsage},
        {"reset-counter", {"M"}, kExitSuccess},
        {"usb-serial", {"maybe"}, kExitUsage},
        // The simulated MV-KR5 runs firmware 02.03, which has no such option.
        {"usb-serial", {"on"}, kExitFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exitStatus(QString::fromLatin1(c.command), c.arguments), c.exitStatus)
            << c.command << " " << c.arguments.join(' ').toStdString();
    }
}

// The command line's own texts are translated as the window's are.
TEST(Commands, SpeakTheUsersLanguage) {
    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const CliRun wrong = runCli(QStringLiteral("reset-counter X"), german);
    EXPECT_EQ(wrong.exitStatus, kExitUsage);
    EXPECT_EQ(wrong.errors,
              "tbprinters-cli: reset-counter braucht eines von A, B, M; siehe --help\n");
    const CliRun unknown = runCli(QStringLiteral("--simulate MV-KR5 info --printer NOPE"), german);
    EXPECT_EQ(unknown.exitStatus, kExitFailure);
    EXPECT_EQ(unknown.errors,
              "tbprinters-cli: kein Drucker mit dem Schlüssel oder der Seriennummer NOPE; die "
              "Drucker: F7A0010500100000 (MV-KR5 TKR500104)\n");
}

// Every command that takes --printer says what is wrong with a name that
// names none and lists the printers to choose from, those only the history
// knows among them; an attached printer without attempts is no mistake.
TEST(Commands, AWrongPrinterListsThePrintersThereAre) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    const QString reportPath = home.filePath(QStringLiteral("report.tar.gz"));
    // What a command needs besides its first choice to get as far as choosing.
    const QHash<QString, QString> needs{{QStringLiteral("update"), QStringLiteral("--yes")},
                                        {QStringLiteral("report"), "-o " + reportPath}};
    const auto takesPrinter = [](const Command& command) {
        return std::ranges::any_of(command.options, [](const CommandOption& option) {
            return option.name == QLatin1String("--printer");
        });
    };
    const auto lineFor = [&needs](const QString& simulated, const Command& command) {
        QStringList words{QStringLiteral("--simulate"),
                          simulated,
                          command.name,
                          command.words.section(QLatin1Char('|'), 0, 0),
                          needs.value(command.name),
                          QStringLiteral("--printer NOPE")};
        words.removeAll(QString());
        return words.join(QLatin1Char(' '));
    };
    const QString listed = QStringLiteral(
        "tbprinters-cli: no printer with the key or serial number NOPE; the "
        "printers: F7A0010500100000 (MV-KR5 TKR500104)\n");
    int commands = 0;
    for (const Command& command : commandTable()) {
        if (!takesPrinter(command)) {
            continue;
        }
        ++commands;
        const QString line = lineFor(QStringLiteral("MV-KR5"), command);
        SCOPED_TRACE(line.toStdString());
        const CliRun run = runCli(line, environment);
        EXPECT_EQ(run.exitStatus, kExitFailure);
        EXPECT_EQ(run.errors, listed);
        EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    }
    EXPECT_GE(commands, 6);
    EXPECT_FALSE(QFileInfo::exists(reportPath));
    // Nor is a printer found in its update mode updated in its stead.
    const CliRun inUpdateMode = runCli(
        QStringLiteral("--simulate MV-KR5:update-mode update --yes --printer NOPE"), environment);
    EXPECT_EQ(inUpdateMode.exitStatus, kExitFailure);
    EXPECT_EQ(inUpdateMode.errors,
              "tbprinters-cli: no printer with the key or serial number NOPE; the printers: "
              "F7A0010500100000 (MV-KR5 -)\n");
    EXPECT_TRUE(inUpdateMode.output.isEmpty()) << inUpdateMode.output.toStdString();

    EXPECT_EQ(runCli(QStringLiteral("--simulate MV-KR5 history --printer TKR500104"), environment)
                  .exitStatus,
              kExitSuccess);
    ASSERT_EQ(runCli(QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes"), environment)
                  .exitStatus,
              kExitSuccess);
    // In its update mode the printer does not say its serial number; the
    // history knows it.
    EXPECT_EQ(runCli(QStringLiteral("--simulate MV-KR5:update-mode:time-scale=0.01 update --yes "
                                    "--printer TKR500104"),
                     environment)
                  .exitStatus,
              kExitSuccess);
    // The updated printer has left the bus; the MV14 is not admitted.
    for (const char* command : {"history", "report"}) {
        const CliRun gone = runCli(
            lineFor(QStringLiteral("MV14"), *findCommand(QLatin1String(command))), environment);
        EXPECT_EQ(gone.exitStatus, kExitFailure) << command;
        EXPECT_EQ(gone.errors, listed) << command;
    }
}

// A German user reads the help and an update's lines in German, the core's
// step texts among them; each probe is said in the English run, so its
// absence in the German one is the translation. --json keeps its event names.
TEST(Commands, HelpAndAnUpdateReadNoEnglishInGerman) {
    QTemporaryDir home;
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    english.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    english.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    english.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QProcessEnvironment german = english;
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    struct Case {
        const char* line;
        QStringList english;
        QStringList german;
    } const cases[] = {
        {"--help",
         {"Usage:", "Options:", "print JSON instead of text", "show this help",
          "Commands:", "the recorded update attempts", "updates the printer's firmware",
          "Simulated printers:", "installed firmware", "a fault of its updates"},
         {"Aufruf:", "Befehle:", "  update [--printer KEY|SERIAL|--all] [--yes] [--allow-older]\n",
          "                        power-loss\n", "diese Hilfe zeigen"}},
        {"--simulate MV-KR5:time-scale=0.01 update --yes",
         {"Checking the update files", "restarting: ", "The printer restarts",
          "returned: ", "The printer is back", "Programming", "intermediate firmware",
          "Writing firmware", "succeeded: ", "(default)"},
         {"] Update-Dateien werden geprüft\n", "] Neustart: Der Drucker startet",
          "] zurück: Der Drucker ist zurück\n", "] erfolgreich: "}},
        {"--json --simulate MV-KR5:time-scale=0.01 update --yes",
         {},
         {"\"event\":\"restarting\"", "\"event\":\"succeeded\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun inEnglish = runCli(QString::fromLatin1(c.line), english);
        const CliRun inGerman = runCli(QString::fromLatin1(c.line), german);
        ASSERT_EQ(inGerman.exitStatus, kExitSuccess) << inGerman.errors.toStdString();
        const QString englishText = inEnglish.output + inEnglish.errors;
        const QString germanText = inGerman.output + inGerman.errors;
        for (const QString& probe : c.english) {
            EXPECT_TRUE(englishText.contains(probe)) << probe.toStdString();
            EXPECT_FALSE(germanText.contains(probe)) << probe.toStdString();
        }
        for (const QString& probe : c.german) {
            EXPECT_TRUE(germanText.contains(probe)) << probe.toStdString();
        }
    }
}

// Output that cannot be written is a failure the user is told of, as ls and
// cat tell it, never a finished command.
TEST(Commands, OutputThatCannotBeWrittenIsAFailure) {
    const QString firmware = QStringLiteral(TB_SOURCE_DIR "/resources/MV-KR5 02.06.fw");
    const QStringList lines[] = {
        {"--help"},
        {"--version"},
        {"--simulate", "MV-KR5", "list"},
        {"--simulate", "MV-KR5", "--json", "info"},
        {"check-files"},
        {"digest", firmware},
        {"verify-srec", firmware},
        {"--json", "history"},
    };
    for (const QStringList& arguments : lines) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess cli;
        cli.setStandardOutputFile(QStringLiteral("/dev/full"));
        cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli"),
                  arguments);
        cli.closeWriteChannel();
        ASSERT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), kExitFailure);
        const QString errors = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_TRUE(errors.startsWith("tbprinters-cli: standard output cannot be written"))
            << errors.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    }
}

// A settings file that cannot be used is left byte for byte as it is; the
// command runs on the defaults and says so in one line, however quiet.
TEST(Commands, AnUnusableSettingsFileIsLeftAsItIsAndTold) {
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("tbprinters/defaults.json"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray damaged = R"({"installOlderFirmwareVersion": true,})";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    const CliRun listed = runCli(QStringLiteral("--simulate MV-KR5 list"), environment);
    EXPECT_EQ(listed.exitStatus, kExitSuccess);
    EXPECT_TRUE(listed.output.contains("MV-KR5")) << listed.output.toStdString();
    EXPECT_EQ(listed.errors,
              QStringLiteral("tbprinters-cli: The settings file %1 cannot be used (object is "
                             "missing after a comma at byte 38); it is left as it is and the "
                             "default settings are used.\n")
                  .arg(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files).size(), 1);
}
