#include <gtest/gtest.h>

#include "CliProcess.h"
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
