/*
 * Keeps alerts back until the run knows which printers they may be shown for. present shows an
 * alert at once once its printer is released, and otherwise holds it with its completion. release
 * records the released keys and goes through the held alerts in order, showing those now released
 * and keeping the rest. Every alert shown has its advice rewritten for the command line.
 * Agreement, update offer and final-warning alerts are answered by the unseen answerer instead of
 * being shown, once one is set.
 */
#include "cli/HeldAlerts.h"

#include <algorithm>

#include "cli/FailureAdvice.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"

void HeldAlerts::present(const platform::AlertDescription& alert,
                         platform::AlertCompletion completion) {
    if (released(alert)) {
        show(alert, std::move(completion));
        return;
    }
    _held.emplace_back(alert, std::move(completion));
}

bool HeldAlerts::released(const platform::AlertDescription& alert) const {
    // Until release is first called nothing is released. After it, an alert about no printer is
    // always released, and a printer's key matches regardless of case.
    return _released &&
           (!alert.printerKey || _released->contains(*alert.printerKey, Qt::CaseInsensitive));
}

void HeldAlerts::show(const platform::AlertDescription& given,
                      platform::AlertCompletion completion) {
    // Advised when shown, once the printers, and so their names, are known.
    platform::AlertDescription alert = given;
    // An alert about no printer is advised with an empty name.
    const QString key = alert.printerKey.value_or(QString());
    // Without a naming function, advice names the printer by its key.
    alert.message = commandLineAdvice(alert.message, _printerName ? _printerName(key) : key);
    // The offer to update a printer found in its update mode is its agreement too.
    const bool agreement =
        (alert.checkBox && alert.checkBox->enablesButton) ||
        (alert.buttons.contains(platform::localized(QStringLiteral("Update Firmware"))) &&
         alert.buttons.contains(platform::localized(QStringLiteral("Ignore"))));
    const bool finalWarning =
        alert.title == platform::localized(QStringLiteral(
                           "-- Warning --\n\nAre you certain you want to update the firmware?"));
    if (_unseen && (agreement || finalWarning)) {
        // Answered after present returns, as a presenter must.
        platform::DispatchQueue::main()->async(
            [response = _unseen(alert).response, completion = std::move(completion)] {
                if (completion) {
                    completion(response);
                }
            });
        return;
    }
    _shown->present(alert, std::move(completion));
}

bool HeldAlerts::holdsAlertFor(const QString& printerKey) const {
    // An exact, case-sensitive comparison; an alert about no printer never matches.
    return std::any_of(_held.begin(), _held.end(),
                       [&](const auto& held) { return held.first.printerKey == printerKey; });
}

void HeldAlerts::release(const QStringList& printerKeys) {
    _released = printerKeys;
    // Taking the list out empties it, so the alerts still held can be put back in their original
    // order.
    auto held = std::exchange(_held, {});
    for (auto& [alert, completion] : held) {
        if (released(alert)) {
            show(alert, std::move(completion));
        } else {
            _held.emplace_back(std::move(alert), std::move(completion));
        }
    }
}
