#pragma once

#include <functional>

namespace platform {

// An opt-in measure of how long the window can stall: with the environment
// variable TB_MAIN_QUEUE_LONGEST set, the main queue times every block it
// runs and the longest one's duration is written to standard error at exit
// ("longest main-queue block: 3.2 ms"). Without it, blocks just run.
void runTimedOnMainQueue(const std::function<void()>& block);

}  // namespace platform
