#include "cli/HeldAlerts.h"

#include <algorithm>

#include "cli/FailureAdvice.h"

void HeldAlerts::present(const platform::AlertDescription& given,
                         platform::AlertCompletion completion) {
    platform::AlertDescription alert = given;
    alert.message = commandLineAdvice(alert.message);
    if (_released) {
        _shown->present(alert, std::move(completion));
        return;
    }
    _held.emplace_back(alert, std::move(completion));
}

bool HeldAlerts::holdsAlertFor(const QString& printerKey) const {
    return std::any_of(_held.begin(), _held.end(),
                       [&](const auto& held) { return held.first.printerKey == printerKey; });
}

void HeldAlerts::release() {
    _released = true;
    auto held = std::exchange(_held, {});
    for (auto& [alert, completion] : held) {
        _shown->present(alert, std::move(completion));
    }
}
