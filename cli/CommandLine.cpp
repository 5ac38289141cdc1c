#include "cli/CommandLine.h"

#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"

namespace {

const QStringList kCommands = {QStringLiteral("list"),          QStringLiteral("info"),
                               QStringLiteral("reset-counter"), QStringLiteral("usb-serial"),
                               QStringLiteral("update"),        QStringLiteral("check-files"),
                               QStringLiteral("verify-srec"),   QStringLiteral("digest"),
                               QStringLiteral("history"),       QStringLiteral("report")};

QString versionText() {
    return QStringLiteral("tbprinters-cli %1\n")
        .arg(platform::Bundle::main()
                 .objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"))
                 .toString());
}

}  // namespace

QString usageText() {
    return QStringLiteral(
               "Usage: tbprinters-cli [--simulate MODEL[:key=value...][,...]] [--admit MODELS] "
               "[-v]\n"
               "                     [--json] COMMAND [ARGUMENT...]\n"
               "\n"
               "Finds the family's USB photo printers and shows their information.\n"
               "The options stand before or after the command; after \"--\" every word\n"
               "is the command's.\n"
               "\n"
               "Options:\n"
               "  --json             print JSON instead of text\n"
               "%1"
               "\n"
               "Commands:\n"
               "  list               the listed printers: key, manufacturer, model, USB strings, "
               "USB status\n"
               "  info [--printer KEY]\n"
               "                     everything the window shows for each printer\n"
               "  reset-counter A|B|M [--printer KEY]\n"
               "                     resets a counter, then shows the printer\n"
               "  usb-serial on|off [--printer KEY]\n"
               "                     switches the USB serial-number option, then shows the "
               "printer\n"
               "  update [--printer KEY|--all] [--yes] [--allow-older]\n"
               "                     updates the printer's firmware and colour tables and "
               "follows it\n"
               "                     through its restarts; --all updates every printer that "
               "needs it\n"
               "                     at the same time and closes with a summary; --yes "
               "agrees and\n"
               "                     confirms, --allow-older installs firmware older than "
               "the printer's\n"
               "  check-files [--model MODEL]\n"
               "                     checks the shipped update files against the digest table\n"
               "  verify-srec FILE...\n"
               "                     the S-record check of any file\n"
               "  digest [--key TEXT] FILE...\n"
               "                     the digest text of any file\n"
               "  history [--printer SERIAL]\n"
               "                     the recorded update attempts, newest first\n"
               "  report [--printer KEY|SERIAL] [-o FILE]\n"
               "                     writes a diagnostic report to send to whoever helps: "
               "the printers,\n"
               "                     the update history and the updates' logs, in one "
               ".tar.gz\n"
               "\n"
               "%2")
        .arg(sharedOptionsHelpText(), simulatedPrinterKeysText());
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    Invocation invocation;
    bool onlyCommandArguments = false;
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
            parsed.error = QStringLiteral("unknown option \"%1\"").arg(argument);
            return parsed;
        } else {
            invocation.command = argument;
        }
    }
    if (invocation.command.isEmpty()) {
        parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    if (!kCommands.contains(invocation.command)) {
        parsed.error = QStringLiteral("unknown command \"%1\"").arg(invocation.command);
        return parsed;
    }
    parsed.invocation = std::move(invocation);
    return parsed;
}
