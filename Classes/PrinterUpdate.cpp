#include "Classes/PrinterUpdate.h"

#include <map>

#include "Classes/UpdateOwnership.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

struct Updates {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<PrinterUpdate>> byKey;
};

}  // namespace

std::shared_ptr<PrinterUpdate> PrinterUpdate::of(const QString& key) {
    // Never destroyed: a queue still at work while the process exits asks
    // for its printer's update after static objects are gone.
    static Updates& updates = *new Updates;
    const std::lock_guard lock(updates.mutex);
    auto& update = updates.byKey[key];
    if (!update) {
        update = std::make_shared<PrinterUpdate>(key);
    }
    return update;
}

bool PrinterUpdate::take() {
    const std::lock_guard lock(_mutex);
    if (!UpdateOwnership::take(_key)) {
        _phase = Phase::open;
        return false;
    }
    _phase = Phase::running;
    return true;
}

void PrinterUpdate::offer() {
    const std::lock_guard lock(_mutex);
    // An update that runs here ends as it runs.
    if (_phase != Phase::running) {
        _phase = Phase::open;
    }
}

bool PrinterUpdate::running() const {
    const std::lock_guard lock(_mutex);
    return _phase == Phase::running;
}

std::optional<qint64> PrinterUpdate::otherOwner() const {
    return UpdateOwnership::otherOwner(_key);
}

void PrinterUpdate::expectReturn(std::chrono::milliseconds limit, std::function<void()> onTimeout) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(_mutex);
        number = _wait = ++_lastWait;
    }
    platform::DispatchQueue::main()->asyncAfter(
        limit, [self = shared_from_this(), number, onTimeout = std::move(onTimeout)] {
            {
                const std::lock_guard lock(self->_mutex);
                if (self->_wait != number || self->_phase != Phase::running) {
                    return;
                }
                self->_wait = 0;
            }
            if (onTimeout) {
                onTimeout();
            }
        });
}

void PrinterUpdate::returned() {
    const std::lock_guard lock(_mutex);
    _wait = 0;
}

bool PrinterUpdate::awaited() const {
    const std::lock_guard lock(_mutex);
    return _wait != 0;
}

bool PrinterUpdate::end(const std::function<void()>& recordEnding) {
    const std::lock_guard lock(_mutex);
    if (_phase == Phase::ended) {
        return false;
    }
    _phase = Phase::ended;
    _wait = 0;
    if (recordEnding) {
        recordEnding();
    }
    UpdateOwnership::release(_key);
    return true;
}
