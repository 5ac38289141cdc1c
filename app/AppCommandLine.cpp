/*
 * Turns the app's arguments into one of three results: text to print and quit on (help or
 * version), an error, or an invocation to run. Options shared with other commands go through
 * takeSharedOption first, so only --screenshot and the help flags are handled here. The first
 * argument that ends parsing decides the result, so arguments after it are never looked at.
 */
#include "app/AppCommandLine.h"

#include "Version.h"
#include "frontend/HelpText.h"
#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"

namespace {

// Reported both when the value is absent and when it is empty, as in "--screenshot=".
const QString kFileMissing = QStringLiteral("--screenshot needs a file name");

// "--name value" or "--name=value"; none, with the error set, when the value is missing.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i,
                                   const QString& missing, QString& error) {
    // With "=", the value is everything after the first one, so "--screenshot=a=b.png" gives
    // "a=b.png". Otherwise i moves onto the next argument, which the caller's loop then skips as
    // consumed.
    const QString& argument = arguments[i];
    if (argument.contains(QLatin1Char('='))) {
        return argument.section(QLatin1Char('='), 1);
    }
    if (++i == arguments.size()) {
        error = missing;
        return std::nullopt;
    }
    return arguments[i];
}

// The name must stand alone or be followed by "=", so "--screenshots" is not taken for
// "--screenshot".
bool isOption(const QString& argument, QLatin1String name) {
    return argument == name || argument.startsWith(name + QLatin1Char('='));
}

}  // namespace

QString appUsageText() {
    using platform::localized;
    const QString usage = localized(QStringLiteral("Usage:")) + QStringLiteral(" tbprinters ");
    // The second line of options starts under the first, however long the translation.
    return usage +
           QStringLiteral("[--simulate MODEL[:key=value...][,...]] [--admit MODELS] [-v]\n") +
           QString(usage.size(), QLatin1Char(' ')) + QStringLiteral("[--screenshot FILE]\n\n") +
           localized(QStringLiteral("Shows the family's USB photo printers in a window.\n")) +
           QLatin1Char('\n') + localized(QStringLiteral("Options:")) + QLatin1Char('\n') +
           helpEntry(QStringLiteral("--screenshot FILE"),
                     localized(QStringLiteral("save a picture of the window once the printers "
                                              "have\nsettled, then quit"))) +
           sharedOptionsHelpText() + QLatin1Char('\n') +
           localized(QStringLiteral("Simulated printers come with the simulator panel.\n")) +
           simulatedPrinterKeysText();
}

ParsedAppCommandLine parseAppCommandLine(const QStringList& arguments) {
    ParsedAppCommandLine parsed;
    AppInvocation invocation;
    // Index 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            parsed.information = appUsageText();
            return parsed;
        }
        // May advance i past a value it consumed, and sets the error itself when it returns error.
        const SharedOption shared = takeSharedOption(arguments, i, invocation, parsed.error);
        if (shared == SharedOption::version) {
            // The bundle's version, read without an application object.
            parsed.information = QStringLiteral("tbprinters " TB_VERSION "\n");
            return parsed;
        }
        if (shared == SharedOption::error) {
            return parsed;
        }
        if (shared == SharedOption::taken) {
            continue;
        }
        if (isOption(argument, QLatin1String("--screenshot"))) {
            const auto value = optionValue(arguments, i, kFileMissing, parsed.error);
            if (!value) {
                return parsed;
            }
            if (value->isEmpty()) {
                parsed.error = kFileMissing;
                return parsed;
            }
            // A repeated --screenshot keeps the last file name.
            invocation.screenshotFile = *value;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return parsed;
        } else {
            parsed.error = QStringLiteral("unexpected argument \"%1\"").arg(argument);
            return parsed;
        }
    }
    // Reached only when no argument ended parsing early, so information and error stay empty.
    parsed.invocation = std::move(invocation);
    return parsed;
}
