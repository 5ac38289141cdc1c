/*
 * Parses the options every front end shares, gives their help text and applies them to the run.
 * takeSharedOption is called with the index of the current argument. It may move that index past a
 * separate value, and it reports whether it took the argument, asked for the version, failed with
 * an error text, or left the argument to the caller. applySharedOptions then sets the admitted
 * models and the logging from the collected options.
 */
#include "frontend/SharedOptions.h"

#include <unistd.h>

#include <QCoreApplication>

#include "Classes/AdmittedModels.h"
#include "frontend/HelpText.h"
#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WriteAll.h"
#include "support/KOVRIN_Log.h"

namespace {

// Matches the bare option or the option followed by "=value", so "--simulated" does not count as
// --simulate.
bool isOption(const QString& argument, QLatin1StringView name) {
    return argument == name || argument.startsWith(name + QLatin1Char('='));
}

// "--name value" or "--name=value"; none when the value is missing.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i) {
    const QString& argument = arguments[i];
    // For "--admit=a=b" the value is everything after the first "=", here "a=b".
    if (argument.contains(QLatin1Char('='))) {
        return argument.section(QLatin1Char('='), 1);
    }
    // An option in last place has no value. Otherwise i moves onto the value, so the caller's loop
    // skips it.
    if (i + 1 == arguments.size()) {
        return std::nullopt;
    }
    return arguments[++i];
}

}  // namespace

SharedOption takeSharedOption(const QStringList& arguments, qsizetype& i, SharedOptions& options,
                              QString& error) {
    const QString& argument = arguments[i];
    // Only the exact word counts, and the index and options stay unchanged.
    if (argument == QLatin1String("--version")) {
        return SharedOption::version;
    }
    if (argument == QLatin1String("-v") || argument == QLatin1String("--verbose")) {
        options.verbose = true;
        return SharedOption::taken;
    }
    if (isOption(argument, QLatin1StringView("--simulate"))) {
        const auto value = optionValue(arguments, i);
        // A missing value gets the shared text; a failed parse returns with error as the parser
        // left it.
        if (!value) {
            error = simulatedModelsMissingText();
            return SharedOption::error;
        }
        const auto models = parseSimulatedModels(*value, error);
        if (!models) {
            return SharedOption::error;
        }
        // Repeated --simulate options add their printers together.
        options.simulatedModels += *models;
        return SharedOption::taken;
    }
    if (isOption(argument, QLatin1StringView("--admit"))) {
        const auto value = optionValue(arguments, i);
        if (!value) {
            error = QStringLiteral("--admit needs model names or \"all\"");
            return SharedOption::error;
        }
        const auto models = AdmittedModels::parse(*value, error);
        if (!models) {
            return SharedOption::error;
        }
        // A later --admit replaces any earlier one.
        options.admittedModels = *models;
        return SharedOption::taken;
    }
    return SharedOption::notShared;
}

QString sharedOptionsHelpText() {
    using platform::localized;
    return helpEntry(QStringLiteral("--simulate PRINTERS"),
                     localized(QStringLiteral("attach simulated printers (see below)"))) +
           helpEntry(QStringLiteral("--admit MODEL[,MODEL...]|all"),
                     localized(QStringLiteral(
                         "admit more models of the family than the MV-KR5 for\n"
                         "this run (the user default \"admittedModels\" otherwise)"))) +
           helpEntry(QStringLiteral("-v, --verbose"),
                     localized(QStringLiteral(
                         "the log lines and the frames' hex dumps on standard error"))) +
           helpEntry(QStringLiteral("--version"), localized(QStringLiteral("show the version"))) +
           helpEntry(QStringLiteral("-h, --help"), localized(QStringLiteral("show this help")));
}

void applySharedOptions(const SharedOptions& options) {
    AdmittedModels::setForRun(options.admittedModels);
    // With -v, both the system log and KOVRIN_Log write to standard error.
    platform::setSystemLogWritesToStandardError(options.verbose);
    KOVRIN_Log::setShouldLogToStdErr(options.verbose);
    // A setting that cannot be used is a warning, shown however quiet the
    // run; with -v the log line says it already.
    platform::UserDefaults::setProblemReporter([verbose = options.verbose](const QString& problem) {
        // The problem always reaches the system log, whatever the verbosity.
        platform::NSLog(problem);
        if (!verbose) {
            platform::writeAll(STDERR_FILENO, QStringLiteral("%1: %2\n")
                                                  .arg(QCoreApplication::applicationName(), problem)
                                                  .toUtf8());
        }
    });
}
