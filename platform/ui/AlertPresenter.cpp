/*
 * Keeps one process-wide alert presenter behind a mutex and sends presentAlert to it. Without a
 * presenter the alert is logged, and a given completion is answered on the main queue with the
 * first button.
 */
#include "platform/ui/AlertPresenter.h"

#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

namespace platform {
namespace {

struct PresenterSlot {
    std::mutex mutex;
    std::shared_ptr<AlertPresenter> presenter;
};

PresenterSlot& presenterSlot() {
    static PresenterSlot slot;
    return slot;
}

}  // namespace

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter) {
    auto& slot = presenterSlot();
    std::lock_guard lock(slot.mutex);
    slot.presenter = std::move(presenter);
}

std::shared_ptr<AlertPresenter> alertPresenter() {
    auto& slot = presenterSlot();
    std::lock_guard lock(slot.mutex);
    return slot.presenter;
}

void presentAlert(const AlertDescription& alert, AlertCompletion completion) {
    // The presenter is held through its own shared_ptr copy, so installing another one meanwhile
    // cannot destroy it during present.
    if (const auto presenter = alertPresenter()) {
        presenter->present(alert, std::move(completion));
        return;
    }
    NSLog(QStringLiteral("alert (no presenter): %1 %2").arg(alert.title, alert.message).trimmed());
    if (completion) {
        const AlertResponse response{kAlertFirstButtonReturn,
                                     alert.checkBox ? alert.checkBox->state : false};
        // Posted rather than called, so the completion runs after presentAlert returns, as a
        // presenter's would.
        DispatchQueue::main()->async([completion, response] { completion(response); });
    }
}

}  // namespace platform
