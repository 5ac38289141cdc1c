/*
 * Turns the process's arguments into a ParsedCommandLine and builds the --help and --version
 * texts. parseCommandLine walks the words once: global options are taken wherever they stand, and
 * the first free word becomes the command. It then finds the command in the table and hands the
 * command's own words to readCommandArguments. The parse stops at the first error, help or
 * version, and an invocation is filled only when every step passed.
 */
#include "cli/CommandLine.h"

#include "frontend/HelpText.h"
#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

namespace {

// The version comes from the bundle's short version string, as one line ending in a newline.
QString versionText() {
    return QStringLiteral("tbprinters-cli %1\n")
        .arg(platform::Bundle::main()
                 .objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"))
                 .toString());
}

}  // namespace

// The blocks follow in this order: usage line, description, options (--json, then the shared
// ones), the commands from the table, and the simulated printers' keys.
QString usageText() {
    using platform::localized;
    return localized(QStringLiteral("Usage:")) +
           QStringLiteral(
               " tbprinters-cli [--simulate MODEL[:key=value...][,...]] [--admit MODELS] [-v]\n"
               "                     [--json] COMMAND [ARGUMENT...]\n\n") +
           localized(QStringLiteral(
               "Finds the family's USB photo printers and shows their information.\n"
               "The options stand before or after the command; after \"--\" every word\n"
               "is the command's.\n")) +
           QLatin1Char('\n') + localized(QStringLiteral("Options:")) + QLatin1Char('\n') +
           helpEntry(QStringLiteral("--json"),
                     localized(QStringLiteral("print JSON instead of text"))) +
           sharedOptionsHelpText() + QLatin1Char('\n') + localized(QStringLiteral("Commands:")) +
           QLatin1Char('\n') + commandsHelpText() + QLatin1Char('\n') + simulatedPrinterKeysText();
}

// The error can hold the user's own words, so it goes through inertText before it is printed.
QString usageErrorLine(const QString& error) {
    return platform::localized(QStringLiteral("tbprinters-cli: %1; see --help\n"))
        .arg(inertText(error));
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    Invocation invocation;
    bool onlyCommandArguments = false;
    // Starts at 1 so the program's name is never read as an option or command.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The global options stand before or after the command; after "--"
        // every word is the command's.
        if (onlyCommandArguments && invocation.command.isEmpty()) {
            invocation.command = argument;
        } else if (onlyCommandArguments) {
            invocation.arguments.append(argument);
        } else if (argument == QLatin1String("--")) {
            onlyCommandArguments = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            parsed.information = usageText();
            return parsed;
        } else if (argument == QLatin1String("--json")) {
            invocation.json = true;
        } else if (const SharedOption shared =
                       takeSharedOption(arguments, i, invocation, parsed.error);
                   shared != SharedOption::notShared) {
            if (shared == SharedOption::version) {
                parsed.information = versionText();
                return parsed;
            }
            if (shared == SharedOption::error) {
                return parsed;
            }
        } else if (!invocation.command.isEmpty()) {
            invocation.arguments.append(argument);
        } else if (argument.startsWith(QLatin1Char('-'))) {
            parsed.error =
                platform::localized(QStringLiteral("unknown option \"%1\"")).arg(argument);
            return parsed;
        } else {
            invocation.command = argument;
        }
    }
    if (invocation.command.isEmpty()) {
        parsed.error = platform::localized(QStringLiteral("no command given"));
        return parsed;
    }
    const Command* command = findCommand(invocation.command);
    if (!command) {
        // The names are listed in table order, so the message follows --help.
        QStringList names;
        for (const Command& known : commandTable()) {
            names.append(known.name);
        }
        parsed.error = platform::localized(QStringLiteral("unknown command \"%1\" (one of %2)"))
                           .arg(invocation.command, names.join(QStringLiteral(", ")));
        return parsed;
    }
    // On failure readCommandArguments has already set parsed.error, so the result carries the
    // error and no invocation.
    auto given = readCommandArguments(*command, invocation.arguments, parsed.error);
    if (!given) {
        return parsed;
    }
    invocation.given = std::move(*given);
    parsed.invocation = std::move(invocation);
    return parsed;
}
