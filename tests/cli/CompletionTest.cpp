#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <string>

// The bash completion beside the program, sourced into bash as bash-completion
// would, asking the program built with it.
namespace {

// COMPREPLY for a command line ending at the cursor, with the words as bash
// splits them (at ":" and "=" too), in the user's locale; one line, for
// readable failures.
std::string completions(const QString& line, const QStringList& words,
                        const QString& locale = QStringLiteral("C")) {
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QStringLiteral("PATH"), QCoreApplication::applicationDirPath() +
                                                   QLatin1Char(':') + environment.value("PATH"));
    bash.setProcessEnvironment(environment);
    const QString script = QStringLiteral(
        "source \"$0\"; COMP_LINE=$1; COMP_POINT=${#1}; COMP_WORDS=(\"${@:2}\"); "
        "COMP_CWORD=$(($# - 2)); _tbprinters_cli; printf '%s\\n' \"${COMPREPLY[@]}\"");
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("--norc"), QStringLiteral("-c"), script,
                           QStringLiteral(TB_SOURCE_DIR "/cli/tbprinters-cli.bash"), line} +
                   words);
    EXPECT_TRUE(bash.waitForFinished(60000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    return QString::fromUtf8(bash.readAllStandardOutput())
        .split('\n', Qt::SkipEmptyParts)
        .join(' ')
        .toStdString();
}

}  // namespace

TEST(Completion, CompletesCommandsOptionsAndTheirValues) {
    struct Case {
        const char* line;
        QStringList words;
        QStringList expected;
    } const cases[] = {
        {"tbprinters-cli up", {"tbprinters-cli", "up"}, {"update"}},
        {"tbprinters-cli --ad", {"tbprinters-cli", "--ad"}, {"--admit"}},
        {"tbprinters-cli -",
         {"tbprinters-cli", "-"},
         {"--json", "--simulate", "--admit", "-v", "--verbose", "--version", "-h", "--help"}},
        {"tbprinters-cli update --",
         {"tbprinters-cli", "update", "--"},
         {"--printer", "--all", "--yes", "--allow-older"}},
        {"tbprinters-cli reset-counter ", {"tbprinters-cli", "reset-counter", ""}, {"A", "B", "M"}},
        {"tbprinters-cli usb-serial o", {"tbprinters-cli", "usb-serial", "o"}, {"on", "off"}},
        // "KEY|SERIAL" names the value of --printer, not a word of the command.
        {"tbprinters-cli info ", {"tbprinters-cli", "info", ""}, {}},
        {"tbprinters-cli report -", {"tbprinters-cli", "report", "-"}, {"--printer", "-o"}},
        {"tbprinters-cli --simulate MV-K", {"tbprinters-cli", "--simulate", "MV-K"}, {"MV-KR5"}},
        {"tbprinters-cli --simulate MV14,MV2",
         {"tbprinters-cli", "--simulate", "MV14,MV2"},
         {"MV14,MV26", "MV14,MV28"}},
        // Bash replaces only what follows the last ":" or "=".
        {"tbprinters-cli --simulate MV-KR5:fault=po",
         {"tbprinters-cli", "--simulate", "MV-KR5", ":", "fault", "=", "po"},
         {"power-loss"}},
        {"tbprinters-cli --admit MV14,a", {"tbprinters-cli", "--admit", "MV14,a"}, {"MV14,all"}},
        {"tbprinters-cli check-files --model MV1",
         {"tbprinters-cli", "check-files", "--model", "MV1"},
         {"MV14", "MV18", "MV18X"}},
    };
    // The help a German user reads is translated; the completion is the same.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        for (const auto& c : cases) {
            EXPECT_EQ(completions(QString::fromLatin1(c.line), c.words, QLatin1String(locale)),
                      c.expected.join(' ').toStdString())
                << c.line << " in " << locale;
        }
    }
}

TEST(Completion, OffersTheKeysOfTheListedPrinters) {
    // The printers the line itself attaches are the ones listed.
    EXPECT_EQ(
        completions("tbprinters-cli --simulate MV-KR5,MV-KR5 info --printer ",
                    {"tbprinters-cli", "--simulate", "MV-KR5,MV-KR5", "info", "--printer", ""}),
        "F7A0010500100000 F7A0010500200000");
    EXPECT_EQ(completions("tbprinters-cli update --printer ",
                          {"tbprinters-cli", "update", "--printer", ""}),
              "");
}
