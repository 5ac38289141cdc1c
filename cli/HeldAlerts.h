#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/AlertPresenter.h"
#include "platform/ui/TextAlertPresenter.h"

// Alerts that wait until the user has agreed to an update of several
// printers: a printer found in its update mode asks as soon as it is
// found, before the one agreement that answers for it has been given.
// Their advice is the command line's.
class HeldAlerts final : public platform::AlertPresenter {
  public:
    explicit HeldAlerts(std::shared_ptr<platform::AlertPresenter> shown)
        : _shown(std::move(shown)) {}

    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override;
    // Whether any alert about the printer at printerKey is held.
    bool holdsAlertFor(const QString& printerKey) const;
    // Shows the held alerts, in order, and every later one at once.
    void release();
    // Once the run has agreed for every printer, each printer's own
    // agreement, offer and final warning are answered with answerer, unseen.
    void answerUnseen(platform::TextAlertPresenter::Answerer answerer) {
        _unseen = std::move(answerer);
    }

  private:
    void show(const platform::AlertDescription& alert, platform::AlertCompletion completion);

    std::shared_ptr<platform::AlertPresenter> _shown;
    platform::TextAlertPresenter::Answerer _unseen;
    bool _released = false;
    std::vector<std::pair<platform::AlertDescription, platform::AlertCompletion>> _held;
};
