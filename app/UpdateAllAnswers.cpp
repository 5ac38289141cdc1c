/*
 * Answers the known per-printer alerts of printers registered for an Update All on the user's
 * behalf, and passes every other alert on unchanged. Alerts are matched by their localized title,
 * and each match gets the response the user already chose, delivered later on the main queue.
 */
#include "app/UpdateAllAnswers.h"

#include <optional>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"

namespace {

bool titled(const platform::AlertDescription& alert, const char* english) {
    return alert.title == platform::localized(QString::fromLatin1(english));
}

// The answer the user gave once for all printers; none for an alert that is
// not one of those.
std::optional<platform::AlertResponse> agreedAnswer(const platform::AlertDescription& alert) {
    // The answer is the button the check box enables, with the box ticked, as in the joint
    // agreement.
    if (titled(alert, "Attention:") && alert.checkBox && alert.checkBox->enablesButton) {
        return platform::AlertResponse{
            platform::kAlertFirstButtonReturn + *alert.checkBox->enablesButton, true};
    }
    // Its second button is "Update Firmware to ...".
    if (titled(alert, "-- Warning --\n\nAre you certain you want to update the firmware?") &&
        alert.buttons.size() == 2) {
        return platform::AlertResponse{platform::kAlertFirstButtonReturn + 1, false};
    }
    if (titled(alert, "Firmware update was successful!")) {
        return platform::AlertResponse{platform::kAlertFirstButtonReturn, false};
    }
    return std::nullopt;
}

}  // namespace

void UpdateAllAnswers::present(const platform::AlertDescription& alert,
                               platform::AlertCompletion completion) {
    // Alerts without a printer key, or from a printer no longer answered for, are not answered
    // here.
    const auto answer = alert.printerKey && _printerKeys.contains(*alert.printerKey)
                            ? agreedAnswer(alert)
                            : std::nullopt;
    if (!answer) {
        if (_next) {
            _next->present(alert, std::move(completion));
        } else {
            platform::NSLog(QStringLiteral("Alert: %1 %2").arg(alert.title, alert.message));
            if (completion) {
                const platform::AlertResponse response{platform::kAlertFirstButtonReturn,
                                                       alert.checkBox && alert.checkBox->state};
                platform::DispatchQueue::main()->async(
                    [completion, response] { completion(response); });
            }
        }
        return;
    }
    platform::NSLog(QStringLiteral("Answered for all printers of the update: %1 (%2)")
                        .arg(alert.title, *alert.printerKey));
    // As the user would: the box ticked before the button.
    if (alert.checkBox && alert.checkBox->toggled && answer->checkBoxState) {
        alert.checkBox->toggled(true);
    }
    if (completion) {
        platform::DispatchQueue::main()->async(
            [completion, response = *answer] { completion(response); });
    }
}
