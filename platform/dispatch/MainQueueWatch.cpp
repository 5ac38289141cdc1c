/*
 * Times main-queue blocks only when an environment variable is set, keeping the longest duration
 * seen in an atomic and printing it to standard error at process exit. watching() decides once, on
 * its first call, and registers the exit handler only then; without the variable,
 * runTimedOnMainQueue just calls the block.
 */
#include "platform/dispatch/MainQueueWatch.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

// Only the main thread runs main-queue blocks; the exit handler reads last.
std::atomic<long long> longestNanoseconds{0};

void reportLongest() {
    std::fprintf(stderr, "longest main-queue block: %.1f ms\n",
                 static_cast<double>(longestNanoseconds.load()) / 1e6);
}

bool watching() {
    // A function-local static runs this lambda once, on the first call, so the exit handler is
    // registered at most once.
    static const bool enabled = [] {
        if (std::getenv("TB_MAIN_QUEUE_LONGEST") == nullptr) {
            return false;
        }
        std::atexit(reportLongest);
        return true;
    }();
    return enabled;
}

}  // namespace

void runTimedOnMainQueue(const std::function<void()>& block) {
    if (!watching()) {
        block();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    block();
    const long long took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // The read and the store are two separate steps rather than one atomic maximum; this relies on
    // the main thread being the only writer.
    if (took > longestNanoseconds.load()) {
        longestNanoseconds = took;
    }
}

}  // namespace platform
