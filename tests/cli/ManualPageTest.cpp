/*
 * Keeps the manual page of tbprinters-cli in step with the program. Each test reads the roff
 * source through the manual_page helpers and compares one of its sections with what the code
 * itself holds: the command table, each command's usage, the options in --help, the simulator's
 * settings, models and faults, and the exit statuses. Most sections are compared as whole lists,
 * so an entry missing on either side fails. Models and faults need only be named somewhere in
 * their section.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "frontend/SimulatedModels.h"
#include "tests/common/ManualPage.h"

namespace {

QString manualText() {
    // TB_SOURCE_DIR is joined to the literal by the preprocessor, so the page is read from the
    // source tree. An empty text means it was not found or could not be read.
    const QString text = manual_page::text(QStringLiteral(TB_SOURCE_DIR "/cli/tbprinters-cli.1"));
    EXPECT_FALSE(text.isEmpty());
    return text;
}

// The first word of each entry of a block of --help, as "Commands:" has them.
QStringList helpEntries(const QString& heading) {
    QStringList entries;
    // A line at column 0, or an empty one, opens or closes a block depending on whether it starts
    // with the heading. Indented lines inside the block give their first word. The pattern wants
    // exactly two spaces, then a lowercase word ending at '=', '[=', a space or the end of the
    // line. A line such as "  fault=NAME" yields fault, while continuation lines indented further
    // match nothing.
    bool inBlock = false;
    static const QRegularExpression word(QStringLiteral("^  ([a-z][a-z-]*)(?:\\[?=| |$)"));
    for (const QString& line : usageText().split(QLatin1Char('\n'))) {
        if (line.isEmpty() || !line.startsWith(QLatin1Char(' '))) {
            inBlock = line.startsWith(heading);
        } else if (const auto match = word.match(line); inBlock && match.hasMatch()) {
            entries.append(match.captured(1));
        }
    }
    return entries;
}

// Takes its argument by value so the caller's list keeps its order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

TEST(ManualPage, ListsTheCommandsOfTheTableInItsOrder) {
    QStringList commands;
    for (const Command& command : commandTable()) {
        commands.append(command.name);
    }
    // Requiring at least 8 commands stops an empty table from making the comparison pass on two
    // empty lists.
    ASSERT_GE(commands.size(), 8);
    EXPECT_EQ(manual_page::joined(manual_page::entries(manualText(), QStringLiteral("COMMANDS"))),
              manual_page::joined(commands));
}

// Each command's entry is headed by its usage as --help writes it, fonts aside.
TEST(ManualPage, HeadsEachCommandWithItsUsage) {
    // The COMMANDS section runs from its .SH to the next .SH. Each .TP starts an entry, and the
    // line after it is that entry's heading.
    const QString section = manualText()
                                .section(QStringLiteral(".SH COMMANDS"), 1)
                                .section(QStringLiteral("\n.SH "), 0, 0);
    QStringList headings;
    for (const QString& line : section.split(QStringLiteral(".TP\n")).mid(1)) {
        QString heading = line.section(QLatin1Char('\n'), 0, 0);
        // Strips a leading .B, .BI or .BR macro and every quote, so a heading ".B list" compares
        // as list.
        heading.remove(QRegularExpression(QStringLiteral("^\\.B[IR]? |\"")));
        headings.append(heading);
    }
    for (const Command& command : commandTable()) {
        const QString usage = commandUsage(command);
        EXPECT_TRUE(headings.contains(usage)) << usage.toStdString() << " not among\n"
                                              << headings.join('\n').toStdString();
    }
}

TEST(ManualPage, NamesTheOptionsOfHelpAndNoOthers) {
    const QStringList help = manual_page::options(usageText());
    // --allow-older must be found in --help, so a parse that finds no options cannot make both
    // lists equal.
    ASSERT_TRUE(help.contains(QStringLiteral("--allow-older")));
    EXPECT_EQ(manual_page::joined(manual_page::options(manualText())), manual_page::joined(help));
}

TEST(ManualPage, DescribesEverySimulatorSettingModelAndFault) {
    const QString text = manualText();
    const QStringList keys = helpEntries(QStringLiteral("Simulated printers:"));
    // Finding fault shows the block was found before the lists are compared.
    ASSERT_TRUE(keys.contains(QStringLiteral("fault")));
    // Both sides are sorted, so the page may list the settings in a different order from --help.
    EXPECT_EQ(manual_page::joined(
                  sorted(manual_page::entries(text, QStringLiteral("SIMULATED PRINTERS")))),
              manual_page::joined(sorted(keys)));

    static const QRegularExpression models(QStringLiteral("models: ([^\\n]+)"));
    // The models come from the text after "models: " in the simulator's key text, separated by ",
    // ". Each model must appear somewhere in the section, and so must each fault's name.
    const QString modelList = models.match(simulatedPrinterKeysText()).captured(1);
    ASSERT_FALSE(modelList.isEmpty());
    const QString section = text.section(QStringLiteral(".SH SIMULATED PRINTERS"), 1);
    for (const QString& model : modelList.split(QStringLiteral(", "))) {
        EXPECT_TRUE(section.contains(model)) << model.toStdString();
    }
    for (const SimulatedFault& fault : simulatedFaults()) {
        EXPECT_TRUE(section.contains(QLatin1String(fault.name))) << fault.name;
    }
}

TEST(ManualPage, ListsEveryExitStatus) {
    // Order matters: the EXIT STATUS entries must give success, failure and usage in that order.
    const QStringList expected{QString::number(kExitSuccess), QString::number(kExitFailure),
                               QString::number(kExitUsage)};
    EXPECT_EQ(
        manual_page::joined(manual_page::entries(manualText(), QStringLiteral("EXIT STATUS"))),
        manual_page::joined(expected));
}
