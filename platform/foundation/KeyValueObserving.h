#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Subscription.h"

namespace platform {

enum class KeyValueChange { Will, Did };

// Base of objects with observable properties. A setter announces its change
// with willChangeValueForKey/didChangeValueForKey (or changeValueForKey);
// observers run on the thread that makes the change, by convention the main
// queue. Observers that care only about the new value ignore Will.
class Observable {
  public:
    using Observer = std::function<void(const QString& key, KeyValueChange change)>;

    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    // An empty key observes every key. From any thread; the subscription may
    // end inside a callback and may outlive the object. Once it has ended on
    // the changing thread, the observer is not called again.
    Subscription addObserver(const QString& key, Observer observer) const;

    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    // Runs change between the two notices.
    void changeValueForKey(const QString& key, const std::function<void()>& change);

  protected:
    Observable();
    ~Observable() = default;

  private:
    struct Registration {
        QString key;
        Observer observer;
        std::atomic<bool> active{true};
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::shared_ptr<Registration>> registrations;
    };

    void notify(const QString& key, KeyValueChange change);

    // Shared with each subscription, so one may outlive the object.
    const std::shared_ptr<State> _state;
};

}  // namespace platform
