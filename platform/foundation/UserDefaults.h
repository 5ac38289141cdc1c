#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <mutex>
#include <optional>

namespace platform {

// The user's preferences: a small JSON file in the user's configuration
// directory, rewritten whole on every change. Values are kept as their JSON
// form (text, number, bool, list, map), so a value reads back the same before
// and after a restart. Safe to use from any thread.
class UserDefaults {
  public:
    // The file $XDG_CONFIG_HOME/tbprinters/defaults.json (or the platform's
    // equivalent), read when first asked for.
    static UserDefaults& standard();
    static QString standardFilePath();

    // Reads the given file; a missing file is empty, as is a corrupt one
    // (which is logged).
    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;

    // An invalid value removes the key. A value with no JSON form (or raw
    // bytes, which JSON would mangle) is refused and logged.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void removeObject(const QString& key);

    // Fallback values for keys with nothing stored; never written to the file.
    void registerDefaults(const QVariantMap& defaults);

    // Writes again if the last write failed; answers whether the file now
    // holds every stored value.
    bool synchronize();

    QString filePath() const { return _filePath; }

  private:
    bool saveLocked();

    const QString _filePath;
    mutable std::mutex _mutex;
    QVariantMap _stored;
    QVariantMap _registered;
    bool _unsaved = false;
};

}  // namespace platform
