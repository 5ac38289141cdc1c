#include "platform/foundation/NotificationCenter.h"

#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* const center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : _state(std::make_shared<State>()) {}

Subscription NotificationCenter::addObserver(const QString& name, const QVariant& object,
                                             Observer observer) {
    std::lock_guard lock(_state->mutex);
    const std::uint64_t id = _state->nextId++;
    _state->entries.emplace(
        id, Entry{name, object, std::make_shared<const Observer>(std::move(observer))});
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock()) {
            std::lock_guard stateLock(state->mutex);
            state->entries.erase(id);
        }
    });
}

void NotificationCenter::post(const QString& name, const QVariant& object,
                              const QVariantMap& userInfo) {
    std::vector<std::shared_ptr<const Observer>> matching;
    {
        std::lock_guard lock(_state->mutex);
        for (const auto& [id, entry] : _state->entries) {
            if ((entry.name.isEmpty() || entry.name == name) &&
                (!entry.object.isValid() || entry.object == object)) {
                matching.push_back(entry.observer);
            }
        }
    }
    // Called outside the lock, so an observer may post or unsubscribe.
    const Notification notification{name, object, userInfo};
    for (const auto& observer : matching) {
        (*observer)(notification);
    }
}

}  // namespace platform
