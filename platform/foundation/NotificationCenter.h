#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/Subscription.h"

namespace platform {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Process-wide notifications by name. Observers run on the posting thread.
class NotificationCenter {
  public:
    using Observer = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name matches every name; an invalid object matches every object.
    Subscription addObserver(const QString& name, const QVariant& object, Observer observer);
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

  private:
    struct Registration {
        Observer observer;
        std::atomic<bool> active{true};
    };
    struct Entry {
        QString name;
        QVariant object;
        std::shared_ptr<Registration> registration;
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, Entry> entries;
    };
    // Shared with each subscription, so one may outlive the centre.
    std::shared_ptr<State> _state;
};

}  // namespace platform
