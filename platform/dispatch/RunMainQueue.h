#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Runs the main thread's event loop, and with it the main queue, until the
// condition holds or the time limit has passed. Answers whether it held.
// For tests and for a command line that waits for work to settle.
bool runMainQueueUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace platform
