#pragma once

#include <QString>
#include <optional>

#include "cli/CommandLine.h"

struct UpdateOptions {
    std::optional<QString> printerKey;
    bool yes = false;         // agree, confirm and recover without asking
    bool allowOlder = false;  // install firmware older than the printer's, for this run
};

// The firmware and colour-table update of one printer (the only one, or the
// one named), followed through the printer's restarts to its report.
// Answers the exit status: 0 only when the printer came back with the new
// firmware and its tables were sent, or needed no update.
int runUpdate(const Invocation& invocation, const UpdateOptions& options);
