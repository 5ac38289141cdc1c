#pragma once

#include <chrono>

// How long an update waits for the printer, read from the user's defaults
// each time, so a setting changed meanwhile counts for the next wait.
namespace UpdateLimits {

// For the printer to come back after a restart, and to answer once back.
std::chrono::milliseconds restart();
// For the printer to come back after it was sent its image.
std::chrono::milliseconds programming();

// A query the printer left unanswered while an update waits on it is asked
// again after this pause...
inline constexpr std::chrono::milliseconds kRetryPause{250};
// ...until its limit has passed and a few attempts were made: one slow reply
// alone does not end the asking, even under a short limit.
bool givesUp(int attempt, std::chrono::steady_clock::time_point giveUpAt);

}  // namespace UpdateLimits
