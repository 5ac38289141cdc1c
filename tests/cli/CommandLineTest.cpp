/*
 * Tests parseCommandLine and the help texts built from the command table, without starting a
 * process. Each line is parsed as the program would receive it; a parse yields either an
 * invocation, an error text or an information text. The tests pin where global options may stand,
 * how "--" ends option reading, the wording of usage errors, the values each command's options
 * take, and that help and version stop before any command runs.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace {

// The program name stands first, as the process would get it, and empty parts are skipped, so ""
// parses as the bare program name with no command.
ParsedCommandLine parse(const QString& line) {
    return parseCommandLine(
        (QStringLiteral("tbprinters-cli ") + line).split(' ', Qt::SkipEmptyParts));
}

}  // namespace

TEST(CommandLine, AcceptsGlobalOptionsBeforeTheCommand) {
    struct Case {
        const char* line;
        QStringList models;
        bool json;
    } const cases[] = {
        {"list", {}, false},
        {"--json list", {}, true},
        {"--simulate MV-KR5,MV26 list", {"MV-KR5", "MV26"}, false},
        {"--simulate=mv-kr5 --json --simulate MV14 list", {"mv-kr5", "MV14"}, true},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromLatin1(c.line));
        // ASSERT rather than EXPECT, because the checks below dereference the invocation and would
        // crash on a failed parse.
        ASSERT_TRUE(parsed.invocation) << c.line << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.invocation->command, "list");
        // The last case shows that --simulate given twice, once with "=" and once as two words,
        // adds its models in order, each in the case it was written.
        EXPECT_EQ(parsed.invocation->simulatedModels, c.models) << c.line;
        EXPECT_EQ(parsed.invocation->json, c.json) << c.line;
    }
}

TEST(CommandLine, AcceptsGlobalOptionsAfterTheCommandToo) {
    struct Case {
        const char* line;
        const char* command;
        QStringList arguments;
        bool json;
        bool verbose;
    } const cases[] = {
        {"list --json", "list", {}, true, false},
        {"info -v", "info", {}, false, true},
        {"info --printer K --json --verbose", "info", {"--printer", "K"}, true, true},
        {"usb-serial on --simulate MV26 --printer K",
         "usb-serial",
         {"on", "--printer", "K"},
         false,
         false},
        {"digest --json -- --key -v FILE", "digest", {"--key", "-v", "FILE"}, true, false},
        {"-- digest -- --json", "digest", {"--", "--json"}, false, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromLatin1(c.line));
        ASSERT_TRUE(parsed.invocation) << c.line << ": " << parsed.error.toStdString();
        EXPECT_EQ(parsed.invocation->command, QString::fromLatin1(c.command)) << c.line;
        // A leading "--" ends global options before the command, and the command keeps its own
        // "--" among its arguments; after the command, global options such as --json are taken
        // only until a "--", and what follows stays in the arguments.
        EXPECT_EQ(parsed.invocation->arguments, c.arguments) << c.line;
        EXPECT_EQ(parsed.invocation->json, c.json) << c.line;
        EXPECT_EQ(parsed.invocation->verbose, c.verbose) << c.line;
    }
    EXPECT_EQ(parse("info --simulate MV26 --simulate=MV14").invocation->simulatedModels,
              (QStringList{"MV26", "MV14"}));
    // --help after a command is information too, not an invocation.
    EXPECT_TRUE(parse("update --help").information.contains("Usage: tbprinters-cli"));
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* error;
    } const cases[] = {
        {"", "no command given"},
        {"--json", "no command given"},
        {"frobnicate", "unknown command \"frobnicate\""},
        {"--frobnicate list", "unknown option \"--frobnicate\""},
        {"--admit", "--admit needs model names"},
        {"--admit MV99 list", "--admit: \"MV99\" is not a model of the family"},
        {"list --simulate", "--simulate needs a list of models"},
        {"info --printer K --bogus", "info takes no option \"--bogus\" (it takes --printer)"},
        {"info --printer", "--printer needs KEY|SERIAL"},
        {"list extra", "list takes no arguments, not \"extra\""},
        {"list --yes", "list takes no option \"--yes\""},
        {"reset-counter X", "reset-counter needs one of A, B, M"},
        {"usb-serial", "usb-serial needs one of on, off"},
        {"verify-srec", "verify-srec needs at least one file"},
        {"update --all=1", "--all takes no value"},
        {"update --all --printer K", "update takes --all or --printer, not both"},
        {"frobnicate", "unknown command \"frobnicate\" (one of list, info, reset-counter, "},
        {"--simulate", "--simulate needs a list of models"},
        {"--simulate , list", "--simulate needs a list of models"},
        {"--simulate MV99 list", "unknown model \"MV99\" for --simulate"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(QString::fromLatin1(c.line));
        EXPECT_FALSE(parsed.invocation) << c.line;
        // Only the start of each error is compared, so the longer "frobnicate" case can check that
        // the list of commands begins after the short message.
        EXPECT_TRUE(parsed.error.startsWith(QString::fromLatin1(c.error)))
            << c.line << ": " << parsed.error.toStdString();
    }
}

TEST(CommandLine, ReadsEachCommandsArgumentsByItsRow) {
    // The "=" form gives --printer its value just as a separate word would.
    const auto update = parse("update --printer=K --yes");
    ASSERT_TRUE(update.invocation) << update.error.toStdString();
    EXPECT_EQ(update.invocation->given.value("--printer"), "K");
    EXPECT_TRUE(update.invocation->given.has("--yes"));
    EXPECT_FALSE(update.invocation->given.has("--all"));
    // After the command's own "--" every word is a file, dashes and all.
    const auto digest = parse("-- digest --key K -- -v FILE");
    ASSERT_TRUE(digest.invocation) << digest.error.toStdString();
    EXPECT_EQ(digest.invocation->given.value("--key"), "K");
    EXPECT_EQ(digest.invocation->given.words, (QStringList{"-v", "FILE"}));
}

TEST(CommandLine, HelpShowsEveryCommandOfTheTable) {
    const QString help = usageText();
    for (const Command& command : commandTable()) {
        // Each command's usage line must begin a line of its own, indented by two spaces.
        EXPECT_TRUE(help.contains(QStringLiteral("\n  ") + commandUsage(command)))
            << command.name.toStdString();
    }
    // One usage line is pinned in full, trailing newline included, to catch changes to how option
    // choices are written.
    EXPECT_TRUE(help.contains("\n  update [--printer KEY|SERIAL|--all] [--yes] [--allow-older]\n"));
}

TEST(CommandLine, AUsageErrorIsOneLine) {
    // The error gets the program-name prefix, "; see --help" and a single newline.
    EXPECT_EQ(usageErrorLine("reset-counter needs one of A, B, M"),
              "tbprinters-cli: reset-counter needs one of A, B, M; see --help\n");
}

TEST(CommandLine, HelpAndVersionAreInformation) {
    // --help before a command wins over the command.
    EXPECT_TRUE(parse("--help list").information.contains("Usage: tbprinters-cli"));
    EXPECT_TRUE(parse("--version").information.startsWith("tbprinters-cli "));
    EXPECT_FALSE(parse("--version").invocation);
}

TEST(CommandLine, TheOptionsBothFrontEndsShare) {
    const auto parsed = parse("-v --admit MV14,mv28 --simulate=MV28 list");
    ASSERT_TRUE(parsed.invocation) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.invocation->verbose);
    EXPECT_EQ(parsed.invocation->admittedModels, (QStringList{"MV14", "mv28"}));
    EXPECT_EQ(parsed.invocation->simulatedModels, QStringList{"MV28"});
    EXPECT_FALSE(parse("list").invocation->verbose);
    // Without --admit the admitted models test false, while --admit MV14,mv28 keeps both names in
    // the case they were given.
    EXPECT_FALSE(parse("list").invocation->admittedModels);
}
