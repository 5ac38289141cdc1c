#include "cli/Commands.h"

#include <cstdio>
#include <functional>

#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateOwnership.h"
#include "cli/FileCommands.h"
#include "cli/FirstContact.h"
#include "cli/HistoryCommand.h"
#include "cli/InfoCommand.h"
#include "cli/ListCommand.h"
#include "cli/ReportCommand.h"
#include "cli/Session.h"
#include "cli/UpdateCommand.h"
#include "cli/UsbSerialCommand.h"
#include "support/InertText.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kSettleLimit = 60s;
// One printer's option change: the write and read-back take a second, the
// print-queue removal's programs at most half a minute each.
constexpr auto kChangeLimit = 120s;

void print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

int usageError(const QString& message) {
    print(stderr, QStringLiteral("tbprinters-cli: %1\n\n%2").arg(inertText(message), usageText()));
    return kExitUsage;
}

int failure(const QString& message) {
    print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertLines(message)));
    return kExitFailure;
}

// A command's own arguments: the words it expects and an optional printer key.
struct CommandArguments {
    QStringList words;
    std::optional<QString> printerKey;
};

std::optional<CommandArguments> parseArguments(const QStringList& arguments, QString& error) {
    CommandArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--printer")) {
            if (++i == arguments.size()) {
                error = QStringLiteral("--printer needs a printer key");
                return std::nullopt;
            }
            parsed.printerKey = arguments[i];
        } else if (arguments[i].startsWith(QLatin1Char('-'))) {
            error = QStringLiteral("unknown option \"%1\"").arg(arguments[i]);
            return std::nullopt;
        } else {
            parsed.words.append(arguments[i]);
        }
    }
    return parsed;
}

struct CommandRule {
    const char* name;
    bool takesPrinter;
    QStringList choices;  // the one word the command needs; none when empty
};

const CommandRule kRules[] = {
    {"list", false, {}},
    {"info", true, {}},
    {"reset-counter", true, {"A", "B", "M"}},
    {"usb-serial", true, {"on", "off"}},
};

std::optional<QString> checkArguments(const CommandRule& rule, const CommandArguments& arguments) {
    if (arguments.printerKey && !rule.takesPrinter) {
        return QStringLiteral("%1 takes no --printer").arg(rule.name);
    }
    if (rule.choices.isEmpty() && !arguments.words.isEmpty()) {
        return QStringLiteral("%1 takes no arguments").arg(rule.name);
    }
    if (!rule.choices.isEmpty() &&
        (arguments.words.size() != 1 || !rule.choices.contains(arguments.words.first()))) {
        return QStringLiteral("%1 needs one of %2").arg(rule.name, rule.choices.join('|'));
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TBUSBPrinterTVK>> familyPrinters(
    const TBPrinters::PrinterList& printers) {
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> family;
    for (const auto& printer : printers) {
        if (auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer)) {
            family.push_back(member);
        }
    }
    return family;
}

std::optional<UpdateOptions> parseUpdateOptions(const QStringList& arguments, QString& error) {
    UpdateOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--printer")) {
            if (++i == arguments.size()) {
                error = QStringLiteral("--printer needs a printer key");
                return std::nullopt;
            }
            options.printerKey = arguments[i];
        } else if (arguments[i] == QLatin1String("--all")) {
            options.all = true;
        } else if (arguments[i] == QLatin1String("--yes")) {
            options.yes = true;
        } else if (arguments[i] == QLatin1String("--allow-older")) {
            options.allowOlder = true;
        } else {
            error = QStringLiteral("update takes no \"%1\"").arg(arguments[i]);
            return std::nullopt;
        }
    }
    if (options.all && options.printerKey) {
        error = QStringLiteral("update takes --all or --printer, not both");
        return std::nullopt;
    }
    return options;
}

}  // namespace

int runCommand(const Invocation& invocation) {
    applySharedOptions(invocation);
    if (isFileCommand(invocation.command)) {
        return runFileCommand(invocation);
    }
    if (invocation.command == QLatin1String("history")) {
        return runHistory(invocation);
    }
    if (invocation.command == QLatin1String("report")) {
        return runReport(invocation);
    }
    QString error;
    if (invocation.command == QLatin1String("update")) {
        const auto options = parseUpdateOptions(invocation.arguments, error);
        return options ? runUpdate(invocation, *options) : usageError(error);
    }
    const auto arguments = parseArguments(invocation.arguments, error);
    if (!arguments) {
        return usageError(error);
    }
    const CommandRule* rule = nullptr;
    for (const auto& candidate : kRules) {
        if (invocation.command == QLatin1String(candidate.name)) {
            rule = &candidate;
        }
    }
    if (rule == nullptr) {
        return usageError(QStringLiteral("unknown command \"%1\"").arg(invocation.command));
    }
    if (const auto wrong = checkArguments(*rule, *arguments)) {
        return usageError(*wrong);
    }

    // Only reads and settings: an update another program left is shown, never carried on.
    UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::never);
    Session session(invocation);
    if (!session.settle(kSettleLimit)) {
        return failure(QStringLiteral("the printers did not settle in time"));
    }
    const auto problems = session.printerProblems();
    const QStringList firstContact = firstContactLines(session.usbFailure(), problems);
    for (const QString& line : firstContact) {
        print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(inertText(line)));
    }
    const TBPrinters::PrinterList printers = session.printers();
    if (invocation.command == QLatin1String("list")) {
        print(stdout, listPrinters(printers, invocation.json, problems));
        if (printers.empty() && firstContact.isEmpty()) {
            print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(noPrinterLine(false)));
        }
        return kExitSuccess;
    }
    if (printers.empty()) {
        // A script still gets its array, with the printers that cannot be used.
        if (invocation.command == QLatin1String("info") && invocation.json) {
            print(stdout, describePrinters(printers, true, problems));
        }
        return failure(noPrinterLine(!firstContact.isEmpty()));
    }

    TBPrinters::PrinterList chosen;
    for (const auto& printer : printers) {
        if (!arguments->printerKey ||
            printer->keyUSBdevice().compare(*arguments->printerKey, Qt::CaseInsensitive) == 0) {
            chosen.push_back(printer);
        }
    }
    if (arguments->printerKey && chosen.empty()) {
        return failure(QStringLiteral("no printer with the key %1").arg(*arguments->printerKey));
    }

    if (invocation.command == QLatin1String("reset-counter")) {
        const QChar letter = arguments->words.first().front();
        for (const auto& printer : familyPrinters(chosen)) {
            printer->resetCounter(letter);
            printer->updateInfo();
        }
    } else if (invocation.command == QLatin1String("usb-serial")) {
        const bool enable = arguments->words.first() == QLatin1String("on");
        if (const auto failed = switchUsbSerial(chosen, enable, kChangeLimit)) {
            return failure(*failed);
        }
        for (const auto& printer : chosen) {
            printer->updateInfo();
        }
    }
    if (!session.settle(kSettleLimit)) {
        return failure(QStringLiteral("the printers did not answer in time"));
    }
    print(stdout, describePrinters(chosen, invocation.json, problems));
    return kExitSuccess;
}
