#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <mutex>
#include <optional>

namespace platform {

// The application's resource folder (update files, pictures, localisation
// tables) and its information dictionary.
class Bundle {
  public:
    // The resource folder of defaultResourcePath() and the system locale's
    // language. Create the application object first: the folder is found
    // from the executable's path.
    static Bundle& main();

    // $TBPRINTERS_RESOURCES when set; else <executable's dir>/../share/tbprinters
    // when that exists (the build tree and an installation look alike); else
    // <executable's dir>/resources.
    static QString defaultResourcePath();

    // localeName as QLocale::name() gives it ("de_DE"): the table
    // translations/de_DE.json is tried first, then translations/de.json.
    Bundle(const QString& resourcePath, const QString& localeName);
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    QString resourcePath() const { return _resourcePath; }

    // The existing file "name.type" (or "name" when type is empty) in the
    // resource folder. Names that could leave the folder (a "/" or "..") find
    // nothing.
    std::optional<QString> pathForResource(const QString& name, const QString& type) const;

    // "CFBundleShortVersionString" and "CFBundleVersion" (the project
    // version), "CFBundleName" (the process name), "CFBundleIdentifier".
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // The translation of an English text; the text itself when the table has
    // no entry for it or there is no table for the language.
    QString localizedString(const QString& key) const;

  private:
    const QHash<QString, QString>& table() const;

    const QString _resourcePath;
    const QStringList _tableNames;
    mutable std::once_flag _tableLoaded;
    mutable QHash<QString, QString> _table;
};

// The main bundle's translation of an English user-visible text.
QString localized(const QString& english);

}  // namespace platform
