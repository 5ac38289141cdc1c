/*
 * Holds the single table of commands and derives from it both the --help lines and the reading of
 * each command's arguments. A row's words string sets the shape of its arguments: ending in "..."
 * means one or more files, a '|'-separated list means exactly one of those choices, and empty
 * means none. Options are found by name within their row, and an option's excludes names the one
 * it cannot appear beside, which both the usage line and the reader keep. The table is built once
 * on first use, so the pointers that findCommand and findOption return stay valid for the whole
 * process.
 */
#include "cli/CommandTable.h"

#include "cli/Commands.h"
#include "cli/FileCommands.h"
#include "cli/HistoryCommand.h"
#include "cli/ReportCommand.h"
#include "cli/UpdateCommand.h"
#include "frontend/HelpText.h"
#include "platform/foundation/Bundle.h"

namespace {

const QString kPrinter = QStringLiteral("--printer");
const QString kPrinterValue = QStringLiteral("KEY|SERIAL");

// "FILE..." gives true, "A|B|M" and "" false.
bool takesFiles(const Command& command) {
    return command.words.endsWith(QLatin1String("..."));
}

// "A|B|M" gives {"A", "B", "M"}; a file row or an empty one gives an empty list, which means no
// choice is checked.
QStringList choices(const Command& command) {
    return takesFiles(command) || command.words.isEmpty() ? QStringList()
                                                          : command.words.split(QLatin1Char('|'));
}

// Called with an empty excludes it finds nothing, since every option in the table has a name.
const CommandOption* findOption(const Command& command, const QString& name) {
    for (const CommandOption& option : command.options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// "--printer KEY|SERIAL" for an option with a value, just the name for a flag.
QString optionUsage(const CommandOption& option) {
    return option.value.isEmpty() ? option.name : option.name + QLatin1Char(' ') + option.value;
}

QString optionNames(const Command& command) {
    QStringList names;
    for (const CommandOption& option : command.options) {
        names.append(option.name);
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace

// A flag that was given answers an empty string, which is not the same as nullopt for an option
// that was absent.
std::optional<QString> CommandArguments::value(const QString& option) const {
    const auto found = options.find(option);
    return found == options.end() ? std::nullopt : std::optional(*found);
}

// Each row holds name, words, options as {name, value, excludes}, summary and run function.
// update's --printer and --all exclude each other in both directions, so readCommandArguments
// refuses them in either order. list and info share runShow, and the three file commands share
// runFileCommand.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> table = {
        {QStringLiteral("list"),
         {},
         {},
         QStringLiteral("the listed printers: key, manufacturer, model, USB strings, USB status"),
         runShow},
        {QStringLiteral("info"),
         {},
         {{kPrinter, kPrinterValue, {}}},
         QStringLiteral("everything the window shows for each printer"),
         runShow},
        {QStringLiteral("reset-counter"),
         QStringLiteral("A|B|M"),
         {{kPrinter, kPrinterValue, {}}},
         QStringLiteral("resets a counter, then shows the printer"),
         runResetCounter},
        {QStringLiteral("usb-serial"),
         QStringLiteral("on|off"),
         {{kPrinter, kPrinterValue, {}}},
         QStringLiteral("switches the USB serial-number option, then shows the printer"),
         runUsbSerial},
        {QStringLiteral("update"),
         {},
         {{kPrinter, kPrinterValue, QStringLiteral("--all")},
          {QStringLiteral("--all"), {}, kPrinter},
          {QStringLiteral("--yes"), {}, {}},
          {QStringLiteral("--allow-older"), {}, {}}},
         QStringLiteral("updates the printer's firmware and colour tables and follows it\n"
                        "through its restarts; --all updates every printer that needs it\n"
                        "at the same time and closes with a summary; --yes agrees and\n"
                        "confirms, --allow-older installs firmware older than the printer's"),
         runUpdate},
        {QStringLiteral("check-files"),
         {},
         {{QStringLiteral("--model"), QStringLiteral("MODEL"), {}}},
         QStringLiteral("checks the shipped update files against the digest table"),
         runFileCommand},
        {QStringLiteral("verify-srec"),
         QStringLiteral("FILE..."),
         {},
         QStringLiteral("the S-record check of any file"),
         runFileCommand},
        {QStringLiteral("digest"),
         QStringLiteral("FILE..."),
         {{QStringLiteral("--key"), QStringLiteral("TEXT"), {}}},
         QStringLiteral("the digest text of any file"),
         runFileCommand},
        {QStringLiteral("history"),
         {},
         {{kPrinter, kPrinterValue, {}}},
         QStringLiteral("the recorded update attempts, newest first"),
         runHistory},
        {QStringLiteral("report"),
         {},
         {{kPrinter, kPrinterValue, {}}, {QStringLiteral("-o"), QStringLiteral("FILE"), {}}},
         QStringLiteral("writes a diagnostic report to send to whoever helps: the printers,\n"
                        "the update history and the updates' logs, in one .tar.gz"),
         runReport},
    };
    // A function-local static, so the table is built once on first call, and C++ makes that first
    // construction thread-safe.
    return table;
}

// Linear, case-sensitive match on the exact name; nullptr for anything else.
const Command* findCommand(const QString& name) {
    for (const Command& command : commandTable()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Traced for update: --printer finds --all after it and writes "[--printer KEY|SERIAL|--all]";
// --all finds --printer before it and is skipped; the flags follow, giving "update [--printer
// KEY|SERIAL|--all] [--yes] [--allow-older]".
QString commandUsage(const Command& command) {
    QStringList parts{command.name};
    // Choices come first, files last, as people write them.
    if (!command.words.isEmpty() && !takesFiles(command)) {
        parts.append(command.words);
    }
    for (const CommandOption& option : command.options) {
        // A pair that excludes each other is one choice, written at the first.
        const CommandOption* other = findOption(command, option.excludes);
        // Comparing the two addresses is meaningful because both point into the same options
        // vector, and it keeps only the earlier option of a pair.
        if (other && other < &option) {
            continue;
        }
        parts.append(QStringLiteral("[%1%2]").arg(
            optionUsage(option), other ? QLatin1Char('|') + optionUsage(*other) : QString()));
    }
    if (takesFiles(command)) {
        parts.append(command.words);
    }
    return parts.join(QLatin1Char(' '));
}

// Each row's summary is localized and laid out by helpEntry beside its usage.
QString commandsHelpText() {
    QString text;
    for (const Command& command : commandTable()) {
        text += helpEntry(commandUsage(command), platform::localized(command.summary));
    }
    return text;
}

std::optional<CommandArguments> readCommandArguments(const Command& command,
                                                     const QStringList& arguments, QString& error) {
    CommandArguments read;
    bool onlyWords = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" is kept as a word, as is everything after "--".
        if (onlyWords || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            read.words.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyWords = true;
            continue;
        }
        // "--key=abc" gives the name "--key"; without '=' the whole argument is the name.
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        const CommandOption* option = findOption(command, name);
        if (!option) {
            error =
                command.options.empty()
                    ? platform::localized(QStringLiteral("%1 takes no option \"%2\""))
                          .arg(command.name, argument)
                    : platform::localized(QStringLiteral("%1 takes no option \"%2\" (it takes %3)"))
                          .arg(command.name, argument, optionNames(command));
            return std::nullopt;
        }
        QString value;
        if (!option->value.isEmpty()) {
            // section from field 1 to the end keeps any later '=': "--key=a=b" gives "a=b".
            if (argument.contains(QLatin1Char('='))) {
                value = argument.section(QLatin1Char('='), 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, so "--printer --yes" makes
                // "--yes" the printer's value.
                value = arguments[++i];
            } else {
                error = platform::localized(QStringLiteral("%1 needs %2")).arg(name, option->value);
                return std::nullopt;
            }
        } else if (name != argument) {
            error = platform::localized(QStringLiteral("%1 takes no value")).arg(name);
            return std::nullopt;
        }
        // A repeated option is not refused here: the insert below overwrites it, so "--printer a
        // --printer b" keeps b.
        if (read.has(option->excludes)) {
            error = platform::localized(QStringLiteral("%1 takes %2 or %3, not both"))
                        .arg(command.name, option->excludes, name);
            return std::nullopt;
        }
        read.options.insert(name, value);
    }
    // Choice rows need exactly one word from the list, matched case-sensitively: "reset-counter A
    // B" and "reset-counter a" are both refused.
    const QStringList oneOf = choices(command);
    if (!oneOf.isEmpty() && (read.words.size() != 1 || !oneOf.contains(read.words.first()))) {
        error = platform::localized(QStringLiteral("%1 needs one of %2"))
                    .arg(command.name, oneOf.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    if (takesFiles(command) && read.words.isEmpty()) {
        error = platform::localized(QStringLiteral("%1 needs at least one file")).arg(command.name);
        return std::nullopt;
    }
    // Rows without words refuse the first stray word and name it.
    if (command.words.isEmpty() && !read.words.isEmpty()) {
        error = platform::localized(QStringLiteral("%1 takes no arguments, not \"%2\""))
                    .arg(command.name, read.words.first());
        return std::nullopt;
    }
    return read;
}
