/*
 * UpdateAnswers::answer picks one response per dialog, checked in order. An agreement's check box
 * is ticked and the button it enables is pressed. A dialog with Ignore, for a printer already
 * offered once, gets Ignore. A readiness dialog gets the going-on button after a pause until its
 * count runs out, then Cancel. Anything else gets the first going-on button. Its set and maps
 * carry this across calls, keyed by printer key, which is empty for an alert naming no printer.
 */
#include "cli/UpdateAnswers.h"

#include <QStringList>

#include "platform/foundation/Bundle.h"

using namespace std::chrono_literals;

namespace {

// Given as the answer's delay for each readiness dialog answered with the going-on button.
constexpr auto kReadinessRetryPause = 2s;

bool isReadinessDialog(const QString& title) {
    for (const char* english : {"Printer Busy", "Printer Not Ready", "Printer Error"}) {
        // Compared with the localized titles, as the dialogs show them in the user's language.
        if (title == platform::localized(QString::fromLatin1(english))) {
            return true;
        }
    }
    return false;
}

// The first button that goes on with the update: not Cancel, Quit or Ignore.
int goingOnButton(const QStringList& buttons) {
    const QStringList declining{platform::localized(QStringLiteral("Cancel")),
                                platform::localized(QStringLiteral("Quit")),
                                platform::localized(QStringLiteral("Ignore"))};
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        if (!declining.contains(buttons[index])) {
            return static_cast<int>(index);
        }
    }
    // When every button declines, or there are none, index 0.
    return 0;
}

}  // namespace

platform::TextAlertPresenter::Answer UpdateAnswers::answer(
    const platform::AlertDescription& alert) {
    platform::TextAlertPresenter::Answer answer;
    answer.response.checkBoxState = alert.checkBox && alert.checkBox->state;
    const QString printer = alert.printerKey.value_or(QString());
    if (alert.checkBox && alert.checkBox->enablesButton) {
        // An update this run started has had its chance: an offer after it
        // means the image did not take.
        _offersTaken.insert(printer);
        // The agreement: tick "I Agree", then the button it enables.
        answer.response.checkBoxState = true;
        answer.response.button = platform::kAlertFirstButtonReturn + *alert.checkBox->enablesButton;
        return answer;
    }
    const qsizetype ignore = alert.buttons.indexOf(platform::localized(QStringLiteral("Ignore")));
    // insert returns false when the key was already there, so the first such dialog goes on and a
    // later one is ignored.
    if (ignore >= 0 && !_offersTaken.insert(printer).second) {
        answer.response.button = platform::kAlertFirstButtonReturn + static_cast<int>(ignore);
        return answer;
    }
    const int goOn = goingOnButton(alert.buttons);
    if (isReadinessDialog(alert.title)) {
        // Counted per printer and title: with kReadinessRetries 3, the first three go on after the
        // pause and the fourth is cancelled and recorded.
        if (++_retries[{printer, alert.title}] > kReadinessRetries) {
            _gaveUpBecause[printer] = QStringLiteral("%1: %2").arg(alert.title, alert.message);
            const qsizetype cancel =
                alert.buttons.indexOf(platform::localized(QStringLiteral("Cancel")));
            answer.response.button =
                platform::kAlertFirstButtonReturn + static_cast<int>(cancel < 0 ? 0 : cancel);
            return answer;
        }
        answer.delay = kReadinessRetryPause;
    }
    answer.response.button = platform::kAlertFirstButtonReturn + goOn;
    return answer;
}

std::optional<QString> UpdateAnswers::gaveUpBecause(const QString& printerKey) const {
    const auto found = _gaveUpBecause.find(printerKey);
    return found == _gaveUpBecause.end() ? std::nullopt : std::optional(found->second);
}
