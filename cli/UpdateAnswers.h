#pragma once

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/ui/TextAlertPresenter.h"

// How `update --yes` answers the update's dialogs: agrees, confirms and
// recovers, and answers "Proceed" to a printer that is busy or not ready a
// few times, with a pause, before it gives up. Each printer has its own
// count, so one printer's trouble never gives up another's update. The
// offer to update a printer found in its update mode is taken once, and
// only for a printer whose update this run has not started: offered after
// that, the image did not take, and the update is not started over and over.
class UpdateAnswers {
  public:
    static constexpr int kReadinessRetries = 3;

    platform::TextAlertPresenter::Answer answer(const platform::AlertDescription& alert);
    // Why the update of the printer at printerKey was given up: the title
    // and message of the last readiness dialog answered with Cancel.
    std::optional<QString> gaveUpBecause(const QString& printerKey) const;

  private:
    // By printer key, then dialog title.
    std::map<std::pair<QString, QString>, int> _retries;
    std::map<QString, QString> _gaveUpBecause;
    std::set<QString> _offersTaken;
};
