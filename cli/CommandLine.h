#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/CommandTable.h"
#include "frontend/SharedOptions.h"

// What the command line asks for: the global options, then one command with
// its own arguments.
struct Invocation : SharedOptions {
    bool json = false;
    QString command;
    QStringList arguments;
    // The arguments as the command's row of the table reads them.
    CommandArguments given;
};

struct ParsedCommandLine {
    std::optional<Invocation> invocation;
    // Set when the command line is wrong; the process exits with kExitUsage.
    QString error;
    // --help or --version: the text to print, the process exits with 0.
    QString information;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

ParsedCommandLine parseCommandLine(const QStringList& arguments);
QString usageText();
// A usage error as printed: one line, what is wrong and where to read more.
QString usageErrorLine(const QString& error);
