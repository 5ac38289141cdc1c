#pragma once

#include <chrono>

// How long an update waits for the printer, read from the user's defaults
// each time, so a setting changed meanwhile counts for the next wait.
namespace UpdateLimits {

// For the printer to come back after a restart, and to answer once back.
std::chrono::milliseconds restart();
// For the printer to come back after it was sent its image.
std::chrono::milliseconds programming();

}  // namespace UpdateLimits
