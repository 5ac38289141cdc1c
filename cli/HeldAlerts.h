#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/AlertPresenter.h"
#include "platform/ui/TextAlertPresenter.h"

// Alerts that wait until the run knows which printers the user's consent is
// for: a printer found in its update mode, or with an update left
// unfinished, asks as soon as it is found, before the printer named (or the
// one agreement for several) is known. Only the alerts about the printers
// released are shown; every other printer's stay held, never shown and
// never answered, so no answer about one printer is taken for another.
// Their advice is the command line's.
class HeldAlerts final : public platform::AlertPresenter {
  public:
    explicit HeldAlerts(std::shared_ptr<platform::AlertPresenter> shown)
        : _shown(std::move(shown)) {}

    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override;
    // How advice names a printer for --printer; by its key until told.
    void setPrinterName(std::function<QString(const QString& printerKey)> name) {
        _printerName = std::move(name);
    }
    // Whether any alert about the printer at printerKey is held.
    bool holdsAlertFor(const QString& printerKey) const;
    // Shows the held alerts about the printers at printerKeys, and those
    // about no printer, in order, and every later one of theirs at once.
    void release(const QStringList& printerKeys);
    // Once the run has agreed for the printers released, each one's own
    // agreement, offer and final warning are answered with answerer, unseen.
    void answerUnseen(platform::TextAlertPresenter::Answerer answerer) {
        _unseen = std::move(answerer);
    }

  private:
    bool released(const platform::AlertDescription& alert) const;
    void show(const platform::AlertDescription& alert, platform::AlertCompletion completion);

    std::shared_ptr<platform::AlertPresenter> _shown;
    platform::TextAlertPresenter::Answerer _unseen;
    // None until the printers are known.
    std::optional<QStringList> _released;
    std::vector<std::pair<platform::AlertDescription, platform::AlertCompletion>> _held;
    std::function<QString(const QString& printerKey)> _printerName;
};
