#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/AlertPresenter.h"

// Records the alerts shown and answers them from a script: the answerer's
// answer where it has one, else the responses given, in order, then the
// first button with the check box as shown.
// Used on the main queue only, as every presenter is.
class ScriptedAlertPresenter final : public platform::AlertPresenter {
  public:
    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override {
        alerts.push_back(alert);
        platform::AlertResponse response{platform::kAlertFirstButtonReturn,
                                         alert.checkBox && alert.checkBox->state};
        if (const auto answer = answerer ? answerer(alert) : std::nullopt) {
            response = *answer;
        } else if (!responses.empty()) {
            response = responses.front();
            responses.pop_front();
        }
        // As a user would: the box is ticked before the button is pressed.
        if (alert.checkBox && alert.checkBox->toggled &&
            response.checkBoxState != alert.checkBox->state) {
            alert.checkBox->toggled(response.checkBoxState);
        }
        if (completion) {
            platform::DispatchQueue::main()->async(
                [completion, response] { completion(response); });
        }
    }

    std::vector<platform::AlertDescription> alerts;
    std::deque<platform::AlertResponse> responses;
    // Answers the alerts it knows, whenever they come.
    std::function<std::optional<platform::AlertResponse>(const platform::AlertDescription&)>
        answerer;
};
