/*
 * Keeps observers in a State map keyed by increasing id. addObserver returns a Subscription whose
 * callback holds only a weak pointer to that State, so ending it after the object is gone does
 * nothing. notify copies the matching registrations under the lock, then calls them unlocked in id
 * order, which is the order they were added. Each one's active flag is checked just before its
 * call, so an observer ended by an earlier observer in the same notice is skipped.
 */
#include "platform/foundation/KeyValueObserving.h"

#include <utility>
#include <vector>

namespace platform {

Observable::Observable() : _state(std::make_shared<State>()) {}

Subscription Observable::addObserver(const QString& key, Observer observer) const {
    // Built before the lock is taken, so copying the key and moving the observer happen outside
    // the mutex.
    auto registration = std::make_shared<Registration>();
    registration->key = key;
    registration->observer = std::move(observer);
    std::lock_guard lock(_state->mutex);
    // Ids start at 1 and are never reused, so a subscription that ends late cannot remove a later
    // registration.
    const std::uint64_t id = _state->nextId++;
    _state->registrations.emplace(id, registration);
    return Subscription([weak = std::weak_ptr<State>(_state), id] {
        if (auto state = weak.lock()) {
            std::lock_guard stateLock(state->mutex);
            if (const auto found = state->registrations.find(id);
                found != state->registrations.end()) {
                // A notice already under way skips it too.
                found->second->active = false;
                state->registrations.erase(found);
            }
        }
    });
}

void Observable::willChangeValueForKey(const QString& key) {
    notify(key, KeyValueChange::Will);
}

void Observable::didChangeValueForKey(const QString& key) {
    notify(key, KeyValueChange::Did);
}

void Observable::changeValueForKey(const QString& key, const std::function<void()>& change) {
    // If change throws, Did is never sent for the Will already delivered.
    willChangeValueForKey(key);
    change();
    didChangeValueForKey(key);
}

void Observable::notify(const QString& key, KeyValueChange change) {
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(_state->mutex);
        for (const auto& [id, registration] : _state->registrations) {
            if (registration->key.isEmpty() || registration->key == key) {
                matching.push_back(registration);
            }
        }
    }
    // Called outside the lock, so an observer may change values, observe or
    // end subscriptions.
    for (const auto& registration : matching) {
        // The flag is read just before the call, not at snapshot time.
        if (registration->active) {
            registration->observer(key, change);
        }
    }
}

}  // namespace platform
