#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct Invocation;

// One option of a command: a flag, or a name and the value after it.
struct CommandOption {
    QString name;
    QString value;     // the value as --help names it; empty for a flag
    QString excludes;  // the option it cannot stand beside; empty for none
};

// A command as the user types it. The parser, --help, the manual page's test
// and the bash completion (through --help) all read the commands from here.
struct Command {
    QString name;
    // The words after the name: "A|B|M" one of them, "FILE..." one or more,
    // empty none.
    QString words;
    std::vector<CommandOption> options;
    QString summary;  // the help's lines, as wrapped there
    int (*run)(const Invocation&);
};

// The command's own words and options, as the table reads them.
struct CommandArguments {
    QStringList words;
    QHash<QString, QString> options;  // a flag's value is empty

    bool has(const QString& option) const { return options.contains(option); }
    std::optional<QString> value(const QString& option) const;
};

const std::vector<Command>& commandTable();
const Command* findCommand(const QString& name);

// The command's line in --help: "update [--printer KEY|SERIAL|--all] [--yes]".
QString commandUsage(const Command& command);
// The "Commands:" block of --help.
QString commandsHelpText();

// Reads arguments by the command's row; none, with what is wrong in error,
// when they do not fit it.
std::optional<CommandArguments> readCommandArguments(const Command& command,
                                                     const QStringList& arguments, QString& error);
