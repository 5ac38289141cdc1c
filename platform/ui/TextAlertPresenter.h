#pragma once

#include <iosfwd>

#include "platform/ui/AlertPresenter.h"

namespace platform {

// Alerts as text for the command line. Each alert is printed with its
// buttons and check box; without an input stream the default (first) button
// is taken, with one the user picks a button by number and answers the check
// box with y or n (an empty line keeps the default).
class TextAlertPresenter final : public AlertPresenter {
  public:
    explicit TextAlertPresenter(std::ostream& out, std::istream* in = nullptr);

    void present(const AlertDescription& alert, AlertCompletion completion) override;

  private:
    AlertResponse ask(const AlertDescription& alert, const QStringList& buttons);
    std::optional<QString> readLine();

    std::ostream& _out;
    std::istream* _in;
};

}  // namespace platform
