/*
 * Holds one environment variable at a value for a scope. The constructor records whether the
 * variable was set and its former value. The destructor restores that value or unsets the
 * variable.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Sets an environment variable while it lives, then restores the former value.
class ScopedEnvironmentVariable {
  public:
    ScopedEnvironmentVariable(const char* name, const QByteArray& value)
        : _name(name),
          _former(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        qputenv(name, value);
    }
    ~ScopedEnvironmentVariable() {
        if (_former) {
            qputenv(_name, *_former);
        } else {
            qunsetenv(_name);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    // Only the pointer is kept, so the name's storage must outlive this object.
    const char* _name;
    std::optional<QByteArray> _former;
};
