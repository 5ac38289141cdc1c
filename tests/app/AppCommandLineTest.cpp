/*
 * Checks the tbprinters command line: how --simulate, --screenshot, --admit, --verbose, --help and
 * --version parse into an invocation, information text or an error. It also checks that the manual
 * page lists exactly the options of the help text. By launching the built program, it checks that
 * help is localised from any working folder and that the window fits a 1280x800 screen. The
 * parsing cases go through a helper that adds the program name and splits on spaces, so no case
 * can hold a quoted or spaced argument.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/AppCommandLine.h"
#include "tests/common/ManualPage.h"

namespace {

ParsedAppCommandLine parse(const QString& line) {
    // Empty pieces are skipped, so the empty case line becomes just the program name.
    return parseAppCommandLine(
        (QStringLiteral("tbprinters ") + line).split(' ', Qt::SkipEmptyParts));
}

}  // namespace

TEST(AppCommandLine, TakesSimulatedModelsAndAScreenshotFile) {
    // Each case gives the arguments after the program name, the models collected in order across
    // repeated --simulate options and comma lists, and the screenshot file, which is absent when
    // not given.
    struct Case {
        const char* line;
        QStringList models;
        std::optional<QString> screenshot;
    } const cases[] = {
        {"", {}, std::nullopt},
        {"--simulate MV-KR5", {"MV-KR5"}, std::nullopt},
        {"--simulate=mv-kr5,MV26 --simulate MV28", {"mv-kr5", "MV26", "MV28"}, std::nullopt},
        {"--simulate MV-KR5 --screenshot /tmp/window.png", {"MV-KR5"}, "/tmp/window.png"},
        {"--screenshot=shot.png", {}, "shot.png"},
    };
    // The ASSERT ends the test at the first case that fails to parse and prints the parser's
    // error; the EXPECTs only report and go on.
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromLatin1(c.line));
        ASSERT_TRUE(parsed.invocation) << c.line << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.invocation->simulatedModels, c.models) << c.line;
        EXPECT_EQ(parsed.invocation->screenshotFile, c.screenshot) << c.line;
    }
}

TEST(AppCommandLine, UsageErrorsSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* error;
    } const cases[] = {
        {"--simulate", "--simulate needs a list of models"},
        {"--simulate ,", "--simulate needs a list of models"},
        {"--simulate MV99", "unknown model \"MV99\" for --simulate"},
        {"--screenshot", "--screenshot needs a file name"},
        {"--screenshot=", "--screenshot needs a file name"},
        {"--frobnicate", "unknown option \"--frobnicate\""},
        {"--admit all,MV99", "--admit: \"MV99\" is not a model of the family"},
        {"list", "unexpected argument \"list\""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromLatin1(c.line));
        EXPECT_FALSE(parsed.invocation) << c.line;
        // Only the start of each error is compared, so the parser may append more text after it.
        EXPECT_TRUE(parsed.error.startsWith(QString::fromLatin1(c.error)))
            << c.line << ": " << parsed.error.toStdString();
    }
}

TEST(AppCommandLine, HelpAndVersionAreAnswersNotErrors) {
    EXPECT_TRUE(parse("--help").information.startsWith("Usage: tbprinters"));
    EXPECT_TRUE(parse("--version").information.startsWith("tbprinters "));
    // --admit all parses into an invocation that keeps "all" as its single entry, alongside the
    // verbose flag.
    const auto verbose = parse("--verbose --admit all");
    ASSERT_TRUE(verbose.invocation);
    EXPECT_TRUE(verbose.invocation->verbose);
    EXPECT_EQ(verbose.invocation->admittedModels, QStringList{"all"});
}

TEST(AppCommandLine, ManualPageNamesTheOptionsOfHelpAndNoOthers) {
    // TB_SOURCE_DIR is joined as a string literal, so the manual page is read from the source tree
    // rather than from the build.
    const QString manual = manual_page::text(QStringLiteral(TB_SOURCE_DIR "/app/tbprinters.1"));
    ASSERT_FALSE(manual.isEmpty());
    const QStringList help = manual_page::options(appUsageText());
    // This guards against both option lists coming back empty, which would compare equal.
    ASSERT_TRUE(help.contains(QStringLiteral("--screenshot")));
    // Comparing the joined lists fails on an option found in either list and not the other, and
    // prints both sets.
    EXPECT_EQ(manual_page::joined(manual_page::options(manual)), manual_page::joined(help));
}

// Help is answered before the application object exists: its texts are
// still found beside the program, not in the folder it was started from.
TEST(AppCommandLine, HelpIsInTheUsersLanguageFromAnyWorkingFolder) {
    const QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QProcess program;
    // The program is looked for in the test binary's own folder, so it must be built beside it.
    program.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters"));
    program.setArguments({QStringLiteral("--help")});
    program.setWorkingDirectory(elsewhere.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing TBPRINTERS_RESOURCES stops that variable from supplying the texts, so only the
    // lookup beside the program can find them.
    environment.remove(QStringLiteral("TBPRINTERS_RESOURCES"));
    // LC_ALL overrides the other locale variables, so German is requested whatever the machine is
    // set to.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    program.setProcessEnvironment(environment);
    program.start();
    // The run gets at most 10'000 ms; a hanging program fails the check instead of blocking it.
    ASSERT_TRUE(program.waitForFinished(10'000));
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(help.startsWith(QStringLiteral("Aufruf: tbprinters [--simulate")))
        << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("Zeigt die USB-Fotodrucker der Familie")));
    // The continuation line has 19 spaces, the length of "Aufruf: tbprinters ", so [--screenshot
    // lines up under [--simulate.
    EXPECT_TRUE(help.contains(QStringLiteral("\n                   [--screenshot FILE]\n")))
        << "the second line of options starts under the first";
}

// On a laptop's 1280x800 screen, with simulated printers and so the
// Simulator panel, the whole window is within reach: it opens no larger
// than the screen.
TEST(AppCommandLine, TheWindowOpensWithinTheScreen) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile screens(folder.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    // The JSON describes one screen of 1280 by 800 at 96 dpi with a device pixel ratio of 1, so
    // the screenshot's pixels compare directly with the screen size.
    screens.write(R"({"screens": [{"name": "Laptop", "x": 0, "y": 0, "width": 1280,
        "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    QProcess program;
    program.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters"));
    const QString shot = folder.filePath(QStringLiteral("window.png"));
    program.setArguments({QStringLiteral("--simulate"), QStringLiteral("MV-KR5,MV-KR5"),
                          QStringLiteral("--screenshot"), shot});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + screens.fileName());
    program.setProcessEnvironment(environment);
    program.start();
    // The run gets up to sixty seconds for start-up, the screenshot and exit. A zero exit code and
    // a readable image are required before the size is checked.
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QImage window(shot);
    ASSERT_FALSE(window.isNull());
    EXPECT_LE(window.width(), 1280);
    EXPECT_LE(window.height(), 800);
}
