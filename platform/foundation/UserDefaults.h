#pragma once

#include <QLatin1StringView>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <optional>

namespace platform {

// Posted when fileProblem() changes after the start: the unusable file was
// moved aside.
inline constexpr QLatin1StringView kSettingsFileProblemNotification{"TBSettingsFileProblem"};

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

    // Reads the given file; a missing file is empty. So is one that cannot
    // be used (unreadable, not a JSON object, larger than 1 MiB), which is
    // left as it is until a setting is written: then it is moved aside under
    // a dated name first, never written over.
    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // A yes-or-no setting: JSON true or false, 1 or 0, or the texts true/false,
    // yes/no, on/off, 1/0 in any letter case. Anything else reads as the
    // registered default (false without one) and is reported once.
    bool boolForKey(const QString& key) const;
    // A number setting: a JSON number or a text that reads as one, within
    // [minimum, maximum]. Anything else reads as fallback and is reported once.
    double numberForKey(const QString& key, double fallback, double minimum, double maximum) const;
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
    // What the user is to be told of the file itself: that it cannot be
    // used, or that it was moved aside. Also given to the problem reporter
    // once, at the first value asked for.
    std::optional<QString> fileProblem() const;

    // Where the reports of unusable values go, for every instance; the
    // system log when none is set.
    using ProblemReporter = std::function<void(const QString& problem)>;
    static void setProblemReporter(ProblemReporter reporter);

  private:
    bool saveLocked();
    bool moveUnusableFileAsideLocked();
    void announceFileMovedAside();
    void reportFileProblem() const;
    static void report(const QString& problem);
    // Reports a value of key that cannot be used, once per key and value.
    QVariant registeredValue(const QString& key) const;
    void reportUnusable(const QString& key, const QVariant& value, const QString& expected,
                        const QString& used) const;

    const QString _filePath;
    mutable std::mutex _mutex;
    QVariantMap _stored;
    QVariantMap _registered;
    bool _unsaved = false;
    mutable QSet<QString> _reported;
    bool _unusableFile = false;
    std::optional<QString> _fileProblem;
    mutable bool _fileProblemReported = false;
    bool _movedAsideUntold = false;
};

}  // namespace platform
