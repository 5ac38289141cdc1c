#include "app/AppCommandLine.h"

#include "Version.h"
#include "frontend/SimulatedModels.h"

namespace {

const QString kFileMissing = QStringLiteral("--screenshot needs a file name");

// "--name value" or "--name=value"; none, with the error set, when the value is missing.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i,
                                   const QString& missing, QString& error) {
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

bool isOption(const QString& argument, QLatin1String name) {
    return argument == name || argument.startsWith(name + QLatin1Char('='));
}

}  // namespace

QString appUsageText() {
    return QStringLiteral(
               "Usage: tbprinters [--simulate MODEL[:key=value...][,...]] [--admit MODELS] [-v]\n"
               "                  [--screenshot FILE]\n"
               "\n"
               "Shows the family's USB photo printers in a window.\n"
               "\n"
               "Options:\n"
               "  --screenshot FILE  save a picture of the window once the printers have\n"
               "                     settled, then quit\n"
               "%1"
               "\n"
               "Simulated printers come with the simulator panel.\n"
               "%2")
        .arg(sharedOptionsHelpText(), simulatedPrinterKeysText());
}

ParsedAppCommandLine parseAppCommandLine(const QStringList& arguments) {
    ParsedAppCommandLine parsed;
    AppInvocation invocation;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            parsed.information = appUsageText();
            return parsed;
        }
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
            invocation.screenshotFile = *value;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return parsed;
        } else {
            parsed.error = QStringLiteral("unexpected argument \"%1\"").arg(argument);
            return parsed;
        }
    }
    parsed.invocation = std::move(invocation);
    return parsed;
}
