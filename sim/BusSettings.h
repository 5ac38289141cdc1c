#pragma once

#include <chrono>
#include <optional>

namespace sim {

// Timings of the simulated bus. The defaults keep a session snappy; tests
// shorten waits further with transferWaitCap.
struct BusSettings {
    // How long a re-enumerating device stays off the bus.
    std::chrono::milliseconds reEnumerationAbsence{20};
    // How long a power-cycled device stays off the bus.
    std::chrono::milliseconds powerCycleAbsence{50};
    // The longest a transfer waits for its time-out; none waits the full time.
    std::optional<std::chrono::milliseconds> transferWaitCap;
    // Every transfer takes this long, plus up to transferJitter more drawn
    // anew each time, so that races between the host's threads can show.
    std::chrono::microseconds transferLatency{0};
    std::chrono::microseconds transferJitter{0};
};

}  // namespace sim
