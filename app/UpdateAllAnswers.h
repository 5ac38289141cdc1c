#pragma once

#include <QSet>
#include <QString>
#include <memory>

#include "platform/ui/AlertPresenter.h"

// Stands in front of the window's presenter while several printers are
// updated under one agreement: the agreement and the final warning of those
// printers are answered as the user already answered them, and their notes
// of success are left to the closing report. Every other alert, a printer's
// busy, not-ready or problem report among them, goes on to the presenter
// behind it.
class UpdateAllAnswers final : public platform::AlertPresenter {
  public:
    explicit UpdateAllAnswers(std::shared_ptr<platform::AlertPresenter> next)
        : _next(std::move(next)) {}

    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override;

    void answerFor(const QString& printerKey) { _printerKeys.insert(printerKey); }
    void stopAnsweringFor(const QString& printerKey) { _printerKeys.remove(printerKey); }
    const std::shared_ptr<platform::AlertPresenter>& next() const { return _next; }

  private:
    const std::shared_ptr<platform::AlertPresenter> _next;
    QSet<QString> _printerKeys;
};
