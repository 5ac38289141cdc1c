#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>

#include "platform/ui/AlertPresenter.h"

namespace platform {

// Alerts as text for the command line. Each alert is printed with its
// buttons and check box; without an input stream the default (first) button
// is taken, with one the user picks a button by number and answers the check
// box with y or n (an empty line keeps the default).
class TextAlertPresenter final : public AlertPresenter {
  public:
    // An answer given without asking (a command's --yes), and how long to
    // wait before giving it.
    struct Answer {
        AlertResponse response;
        std::chrono::milliseconds delay{0};
    };
    using Answerer = std::function<Answer(const AlertDescription& alert)>;

    explicit TextAlertPresenter(std::ostream& out, std::istream* in = nullptr);
    // Answers every alert through answerer instead of the input stream.
    void setAnswerer(Answerer answerer) { _answerer = std::move(answerer); }
    // Called before each alert is printed, so that a line the front end
    // draws in place can be ended first.
    void setBeforeEachAlert(std::function<void()> hook) { _beforeEachAlert = std::move(hook); }
    // Called once each alert is answered, before its completion runs.
    void setAfterEachAlert(std::function<void()> hook) { _afterEachAlert = std::move(hook); }
    // Names the printer an alert is about in its heading, for when several
    // printers may ask at the same time: heading gives its name by its key.
    void setPrinterHeading(std::function<QString(const QString& printerKey)> heading) {
        _printerHeading = std::move(heading);
    }
    // The front end's own line under the heading of an alert about a
    // printer, saying which printer it is: the printer's key is all an
    // alert carries, and the command line has no window beside it to tell.
    // No line where it answers empty.
    void setPrinterLine(std::function<QString(const QString& printerKey)> line) {
        _printerLine = std::move(line);
    }
    // The width of the terminal the alerts are shown on, asked for each alert
    // (0 when there is none), so long texts break between words.
    void setColumns(std::function<qsizetype()> columns) { _columns = std::move(columns); }

    void present(const AlertDescription& alert, AlertCompletion completion) override;

  private:
    static qsizetype defaultButton(const AlertDescription& alert, const QStringList& buttons);
    AlertResponse ask(const AlertDescription& alert, const QStringList& buttons);
    void askCheckBox(const AlertCheckBox& checkBox, AlertResponse& response);
    std::optional<QString> readLine();
    void write(const QString& text);

    std::ostream& _out;
    std::istream* _in;
    Answerer _answerer;
    std::function<void()> _beforeEachAlert;
    std::function<void()> _afterEachAlert;
    std::function<QString(const QString& printerKey)> _printerHeading;
    std::function<QString(const QString& printerKey)> _printerLine;
    std::function<qsizetype()> _columns;
};

}  // namespace platform
