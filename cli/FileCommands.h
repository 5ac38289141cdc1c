#pragma once

#include <QString>

#include "cli/CommandLine.h"

// The commands that check update files; they need no printer: check-files,
// verify-srec and digest.

struct FileCommandOutput {
    int exitStatus;
    QString standardOutput;
    // One line per file that could not be checked, or the usage error.
    QString standardError;
};

FileCommandOutput fileCommandOutput(const Invocation& invocation);

// Prints the output and answers the exit status.
int runFileCommand(const Invocation& invocation);
