#pragma once

#include <QString>
#include <chrono>
#include <cstdio>

#include "cli/CommandLine.h"
#include "cli/HeldAlerts.h"
#include "cli/Session.h"
#include "cli/UpdateAnswers.h"
#include "cli/UpdateFollower.h"
#include "platform/ui/TextAlertPresenter.h"

struct UpdateOptions;

// How long the printers may take to settle, before and after the update.
inline constexpr std::chrono::seconds kUpdateSettleLimit{60};
// Longer than every limit of the update itself, which ends it first.
inline constexpr std::chrono::minutes kUpdateLimit{60};

// What one run of the update command works with, set up before the
// printers are found: the session, the follower of the update events and
// the way the update's dialogs are shown and answered.
struct UpdateRun {
    const Invocation& invocation;
    const UpdateOptions& options;
    Session& session;
    UpdateFollower& follower;
    UpdateAnswers& answers;
    platform::TextAlertPresenter& shown;
    HeldAlerts& held;
    // Set when the application was asked to quit (the agreement's "Quit").
    const bool& quit;
    // Whether the user has been told why printers may be missing.
    bool explained = false;
    // The one printer updated, without --all.
    QString printerKey;
};

// The update's own texts on standard output and error.
void printText(FILE* stream, const QString& text);
// "tbprinters-cli: message" on standard error; answers kExitFailure.
int updateFailure(const QString& message);
