/*
 * Keeps one process-wide termination handler behind a mutex. When termination is asked for, it
 * copies the handler out under the lock and posts it to the main queue. With no handler installed,
 * the request is only logged.
 */
#include "platform/ui/ApplicationTermination.h"

#include <QString>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

namespace platform {
namespace {

struct HandlerSlot {
    std::mutex mutex;
    std::function<void()> handler;
};

HandlerSlot& handlerSlot() {
    static HandlerSlot slot;
    return slot;
}

}  // namespace

void setTerminationHandler(std::function<void()> handler) {
    auto& slot = handlerSlot();
    std::lock_guard lock(slot.mutex);
    slot.handler = std::move(handler);
}

void terminateApplication() {
    std::function<void()> handler;
    {
        auto& slot = handlerSlot();
        std::lock_guard lock(slot.mutex);
        // The lock is released before posting. The posted copy is kept even if another handler is
        // installed afterwards.
        handler = slot.handler;
    }
    if (!handler) {
        NSLog(QStringLiteral("asked to terminate the application; nothing to terminate"));
        return;
    }
    DispatchQueue::main()->async(handler);
}

}  // namespace platform
