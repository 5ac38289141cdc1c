#include "Classes/UpdateLimits.h"

#include <QLatin1StringView>
#include <QtGlobal>

#include "platform/foundation/UserDefaults.h"

namespace UpdateLimits {
namespace {

// The ceiling keeps every timer far from overflowing; the floor lets the
// simulator's printers, at a hundredth of a real one's times, be tested.
constexpr QLatin1StringView kRestartLimitKey{"firmwareUpdateRestartLimitSeconds"};
constexpr QLatin1StringView kProgrammingLimitKey{"firmwareUpdateProgrammingLimitSeconds"};
constexpr double kDefaultRestartLimitSeconds = 180;
constexpr double kDefaultProgrammingLimitSeconds = 600;
constexpr double kShortestLimitSeconds = 0.5;
constexpr double kLongestLimitSeconds = 24 * 3600;

std::chrono::milliseconds fromDefaults(QLatin1StringView key, double fallbackSeconds) {
    const double seconds = platform::UserDefaults::standard().numberForKey(
        key, fallbackSeconds, kShortestLimitSeconds, kLongestLimitSeconds);
    return std::chrono::milliseconds(qRound64(seconds * 1000));
}

}  // namespace

std::chrono::milliseconds restart() {
    return fromDefaults(kRestartLimitKey, kDefaultRestartLimitSeconds);
}

std::chrono::milliseconds programming() {
    return fromDefaults(kProgrammingLimitKey, kDefaultProgrammingLimitSeconds);
}

bool givesUp(int attempt, std::chrono::steady_clock::time_point giveUpAt) {
    constexpr int kLeastAttempts = 3;
    return attempt >= kLeastAttempts && std::chrono::steady_clock::now() >= giveUpAt;
}

}  // namespace UpdateLimits
