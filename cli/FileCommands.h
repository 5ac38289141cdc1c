#pragma once

#include <QString>

#include "cli/CommandLine.h"

// The commands that check update files; they need no printer:
//   check-files [--model MODEL]   the shipped files against the archive table
//   verify-srec FILE...           the S-record check of any file
//   digest [--key TEXT] FILE...   the digest text of any file
bool isFileCommand(const QString& command);

struct FileCommandOutput {
    int exitStatus;
    QString standardOutput;
    // One line per file that could not be checked, or the usage error.
    QString standardError;
};

FileCommandOutput fileCommandOutput(const Invocation& invocation);

// Prints the output and answers the exit status.
int runFileCommand(const Invocation& invocation);
