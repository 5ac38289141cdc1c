/*
 * Posts named notifications to observers that are matched by name and by object. An empty name or
 * an invalid QVariant object acts as a wildcard. Entries live in a State map shared with each
 * Subscription through a weak pointer, so unsubscribing after the center is gone does nothing.
 * post snapshots the matching registrations under the lock and calls them unlocked, in id order. A
 * registration ended mid-post is skipped through its active flag.
 */
#include "platform/foundation/NotificationCenter.h"

#include <vector>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed, so posting and unsubscribing still work while statics are torn down.
    static auto* const center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : _state(std::make_shared<State>()) {}

Subscription NotificationCenter::addObserver(const QString& name, const QVariant& object,
                                             Observer observer) {
    std::lock_guard lock(_state->mutex);
    // Ids start at 1 and are never reused, so a late unsubscribe cannot remove a newer entry.
    const std::uint64_t id = _state->nextId++;
    auto registration = std::make_shared<Registration>();
    registration->observer = std::move(observer);
    _state->entries.emplace(id, Entry{name, object, std::move(registration)});
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock()) {
            std::lock_guard stateLock(state->mutex);
            if (const auto found = state->entries.find(id); found != state->entries.end()) {
                // A post already under way skips it too.
                found->second.registration->active = false;
                state->entries.erase(found);
            }
        }
    });
}

void NotificationCenter::post(const QString& name, const QVariant& object,
                              const QVariantMap& userInfo) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(_state->mutex);
        for (const auto& [id, entry] : _state->entries) {
            // Example: an entry with an empty name and an invalid object gets every post. One with
            // name "X" and object 5 gets only posts named "X" whose object compares equal to 5.
            if ((entry.name.isEmpty() || entry.name == name) &&
                (!entry.object.isValid() || entry.object == object)) {
                matching.push_back(entry.registration);
            }
        }
    }
    // Called outside the lock, so an observer may post or unsubscribe.
    const Notification notification{name, object, userInfo};
    for (const auto& registration : matching) {
        // Checked just before the call, so an unsubscribe made by an earlier observer in this post
        // takes effect.
        if (registration->active) {
            registration->observer(notification);
        }
    }
}

}  // namespace platform
