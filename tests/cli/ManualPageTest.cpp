#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "cli/CommandLine.h"
#include "frontend/SimulatedModels.h"

// The manual page is written by hand beside the program; these keep it and
// --help from drifting apart.
namespace {

// The page's text with roff's escapes resolved: "\-" is a hyphen, "\fB" and
// its kind change the font.
QString manualText() {
    QFile file(QStringLiteral(TB_SOURCE_DIR "/cli/tbprinters-cli.1"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// The first word of each tagged paragraph of a section, "=" and "[" ending it.
QStringList manualEntries(const QString& text, const QString& section) {
    QStringList entries;
    bool inSection = false;
    bool tagNext = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inSection = line.mid(4) == section;
        } else if (inSection && line == QLatin1String(".TP")) {
            tagNext = true;
        } else if (tagNext) {
            tagNext = false;
            static const QRegularExpression word(QStringLiteral("^(?:\\.B[IR]? )?([^ =\\[]+)"));
            entries.append(word.match(line).captured(1));
        }
    }
    return entries;
}

// The first word of each entry of a block of --help, as "Commands:" has them.
QStringList helpEntries(const QString& heading) {
    QStringList entries;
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

QSet<QString> optionsIn(const QString& text) {
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s\\[|(])(--?[a-z][a-z-]*)"));
    QSet<QString> options;
    for (const auto& match : option.globalMatch(text)) {
        options.insert(match.captured(1));
    }
    return options;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

TEST(ManualPage, ListsTheCommandsOfHelpInItsOrder) {
    const QStringList commands = helpEntries(QStringLiteral("Commands:"));
    ASSERT_GE(commands.size(), 8);
    EXPECT_EQ(manualEntries(manualText(), QStringLiteral("COMMANDS")), commands);
}

TEST(ManualPage, NamesTheOptionsOfHelpAndNoOthers) {
    const QSet<QString> help = optionsIn(usageText());
    ASSERT_TRUE(help.contains(QStringLiteral("--allow-older")));
    const QSet<QString> manual = optionsIn(manualText());
    EXPECT_EQ(sorted(manual.values()), sorted(help.values()));
}

TEST(ManualPage, DescribesEverySimulatorSettingModelAndFault) {
    const QString text = manualText();
    const QStringList keys = helpEntries(QStringLiteral("Simulated printers:"));
    ASSERT_TRUE(keys.contains(QStringLiteral("fault")));
    EXPECT_EQ(sorted(manualEntries(text, QStringLiteral("SIMULATED PRINTERS"))), sorted(keys));

    static const QRegularExpression models(QStringLiteral("models: ([^\\n]+)"));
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
    const QStringList expected{QString::number(kExitSuccess), QString::number(kExitFailure),
                               QString::number(kExitUsage)};
    EXPECT_EQ(manualEntries(manualText(), QStringLiteral("EXIT STATUS")), expected);
}
