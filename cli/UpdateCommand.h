#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "cli/CommandLine.h"

class Session;

struct UpdateOptions {
    explicit UpdateOptions(const CommandArguments& given);

    std::optional<QString> printer;  // its key or serial number
    bool all = false;                // every printer that needs an update, at the same time
    bool yes = false;                // agree, confirm and recover without asking
    bool allowOlder = false;         // install firmware older than the printer's, for this run
};

// The firmware and colour-table update of one printer (the only one, or the
// one named), or of every printer that needs it, followed through the
// printers' restarts to their reports. Answers the exit status: 0 only when
// every printer came back with the new firmware and its tables were sent,
// or needed no update. Consent is for one printer: the update of one
// neither offers nor sends anything to another found in its update mode or
// with an update left unfinished, and says how to finish that one's.
int runUpdate(const Invocation& invocation);
// The same, telling found of the session once its printers are found (a
// test reads through it what the simulated printers received).
int runUpdate(const Invocation& invocation, const std::function<void(const Session&)>& found);
