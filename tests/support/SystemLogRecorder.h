/*
 * Installs a system log observer for its lifetime that appends each message to a list, and clears
 * the observer when destroyed; the mutex guards the list between the observer and messages(),
 * which returns a copy.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "platform/foundation/SystemLog.h"

// Records the system log messages written while it lives.
class SystemLogRecorder {
  public:
    SystemLogRecorder() {
        platform::setSystemLogObserver([this](const QString& message) {
            std::lock_guard lock(_mutex);
            _messages.append(message);
        });
    }
    ~SystemLogRecorder() { platform::setSystemLogObserver({}); }
    SystemLogRecorder(const SystemLogRecorder&) = delete;
    SystemLogRecorder& operator=(const SystemLogRecorder&) = delete;

    QStringList messages() const {
        std::lock_guard lock(_mutex);
        return _messages;
    }

  private:
    mutable std::mutex _mutex;
    QStringList _messages;
};
