#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "frontend/SharedOptions.h"

// What the window's command line asks for.
struct AppInvocation : SharedOptions {
    // Save a picture of the window there once the printers have settled, then quit.
    std::optional<QString> screenshotFile;
};

struct ParsedAppCommandLine {
    std::optional<AppInvocation> invocation;
    // Set when the command line is wrong; the process exits with status 2.
    QString error;
    // --help or --version: the text to print, the process exits with 0.
    QString information;
};

// The arguments as QCoreApplication::arguments() gives them, Qt's own
// options already taken out. Needs no application object, so help and
// version can be answered before a display is opened.
ParsedAppCommandLine parseAppCommandLine(const QStringList& arguments);
QString appUsageText();
