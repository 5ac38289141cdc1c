#pragma once

#include <QStringList>
#include <chrono>

#include "cli/UpdateFollower.h"

// How the wait for the updates' endings ended.
enum class UpdateWaitEnd { ended, interrupted, quit, timedOut };

// Runs the main queue until every printer of printerKeys has ended its
// update (every printer the follower follows when printerKeys is empty and
// at least one event came), quit is set (the application was asked to
// quit), or Ctrl-C
// was pressed. While a printer restarts, a first Ctrl-C only warns, as
// quitting then can leave it in its firmware update mode; a second quits.
UpdateWaitEnd waitForUpdateEndings(UpdateFollower& follower, const QStringList& printerKeys,
                                   const bool& quit, std::chrono::milliseconds limit);
