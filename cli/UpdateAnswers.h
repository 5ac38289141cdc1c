#pragma once

#include <QString>
#include <map>
#include <optional>

#include "platform/ui/TextAlertPresenter.h"

// How `update --yes` answers the update's dialogs: agrees, confirms and
// recovers, and answers "Proceed" to a printer that is busy or not ready a
// few times, with a pause, before it gives up.
class UpdateAnswers {
  public:
    static constexpr int kReadinessRetries = 3;

    platform::TextAlertPresenter::Answer answer(const platform::AlertDescription& alert);
    // Why the update was given up: the title and message of the last
    // readiness dialog that was answered with Cancel.
    std::optional<QString> gaveUpBecause() const { return _gaveUpBecause; }

  private:
    std::map<QString, int> _retries;
    std::optional<QString> _gaveUpBecause;
};
