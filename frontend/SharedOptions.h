#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The options both front ends take, parsed in one place: --simulate,
// --admit, -v/--verbose and --version.
struct SharedOptions {
    // One entry per simulated printer, "MODEL[:key=value...]".
    QStringList simulatedModels;
    // The models admitted for this run; none keeps the user default.
    std::optional<QStringList> admittedModels;
    // The system log and the frames' hex dumps on standard error.
    bool verbose = false;
};

enum class SharedOption {
    notShared,  // not one of them: the front end's own
    taken,      // taken, with its value
    version,    // --version: print the version and exit
    error,      // a shared option with a bad or missing value
};

// Takes the option at arguments[i], and its value after it or after "=",
// moving i past what it took.
SharedOption takeSharedOption(const QStringList& arguments, qsizetype& i, SharedOptions& options,
                              QString& error);

// The help lines of the shared options, indented as the front ends' own.
QString sharedOptionsHelpText();

// Puts the options into effect for the run: the admitted models, and what
// reaches standard error.
void applySharedOptions(const SharedOptions& options);
