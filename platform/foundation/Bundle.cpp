/*
 * Finds the application's resource folder and serves files, information keys and translations from
 * it. main() builds one never-destroyed instance from defaultResourcePath() and the system locale,
 * and the constructor turns the locale into table names, most specific first. Translations load
 * lazily: the first localizedString() call makes table() read the first table file that exists
 * under translations/. A lookup that misses falls back to the English key.
 */
#include "platform/foundation/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "Version.h"
#include "platform/foundation/SystemLog.h"

namespace platform {
namespace {

// Most specific first: "de_DE" is tried before "de".
QStringList tableNamesFor(const QString& localeName) {
    // An empty locale gives no names, so table() finds no file and every text stays in English.
    if (localeName.isEmpty()) {
        return {};
    }
    QStringList names{localeName};
    // Example: "de_DE" has its separator at 2, which adds "de". "de" gives -1 and "_de" gives 0,
    // so neither of them gets a second name.
    const qsizetype separator = localeName.indexOf(QLatin1Char('_'));
    if (separator > 0) {
        names.append(localeName.left(separator));
    }
    return names;
}

// A table that cannot be used leaves the texts in English; it never stops
// the application.
QHash<QString, QString> readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        NSLog(
            QStringLiteral("cannot read localisation table %1 (%2)").arg(path, file.errorString()));
        return {};
    }
    // A valid document that is not an object, such as a top-level array, leaves error at NoError,
    // which selects the second message.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        NSLog(QStringLiteral("localisation table %1 is corrupt (%2)")
                  .arg(path, error.error != QJsonParseError::NoError
                                 ? error.errorString()
                                 : QStringLiteral("not a JSON object")));
        return {};
    }
    QHash<QString, QString> table;
    const QJsonObject entries = document.object();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // An empty translation is an unfinished one: the English text serves better.
        const QString translation = entry.value().toString();
        if (!translation.isEmpty()) {
            table.insert(entry.key(), translation);
        }
    }
    return table;
}

}  // namespace

Bundle& Bundle::main() {
    // Never destroyed, so it can still be used while statics are torn down. The folder and locale
    // are fixed by the first call.
    static auto* const bundle = new Bundle(defaultResourcePath(), QLocale::system().name());
    return *bundle;
}

QString Bundle::defaultResourcePath() {
    // An empty variable counts as unset. A relative value is made absolute against the current
    // working folder.
    const QString fromEnvironment = qEnvironmentVariable("TBPRINTERS_RESOURCES");
    if (!fromEnvironment.isEmpty()) {
        return QDir(fromEnvironment).absolutePath();
    }
    // Help and version are answered before there is an application object:
    // the executable's folder is then read from the system, never taken
    // relative to the working folder.
    const QDir executableDir(
        QCoreApplication::instance() != nullptr
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
    const QString shared = QDir::cleanPath(
        executableDir.absoluteFilePath(QStringLiteral("../share/" TB_PROJECT_NAME)));
    // The share folder sits beside the executable's folder, for example bin/ and share/ under one
    // prefix; the resources folder is the fallback.
    if (QFileInfo(shared).isDir()) {
        return shared;
    }
    return executableDir.absoluteFilePath(QStringLiteral("resources"));
}

Bundle::Bundle(const QString& resourcePath, const QString& localeName)
    : _resourcePath(resourcePath), _tableNames(tableNamesFor(localeName)) {}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type) const {
    // Example: ("manual", "pdf") gives "manual.pdf". ("a/b", "x") is refused, and so is "a..b",
    // because any ".." is refused.
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    // Resource names are plain file names; one that could climb out of the
    // folder is refused, not resolved.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) ||
        fileName.contains(QLatin1Char('\\')) || fileName.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    const QString path = _resourcePath + QLatin1Char('/') + fileName;
    // isFile() is false both for a folder and for a missing path.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}

QVariantMap Bundle::infoDictionary() const {
    // Built afresh on each call. CFBundleName follows the running executable's file name.
    return {
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.kovrin.tbprinters")},
        {QStringLiteral("CFBundleName"),
         QFileInfo(QCoreApplication::applicationFilePath()).fileName()},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(TB_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(TB_VERSION)},
    };
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    // An unknown key gives an invalid QVariant.
    return infoDictionary().value(key);
}

QString Bundle::localizedString(const QString& key) const {
    const QHash<QString, QString>& translations = table();
    const auto translation = translations.constFind(key);
    return translation != translations.constEnd() ? *translation : key;
}

const QHash<QString, QString>& Bundle::table() const {
    // call_once makes the first caller load the table while concurrent callers wait. After that,
    // _table is only read, so the returned reference can be used without the flag.
    std::call_once(_tableLoaded, [this] {
        for (const QString& name : _tableNames) {
            const QString path =
                _resourcePath + QStringLiteral("/translations/") + name + QStringLiteral(".json");
            // Only the first existing file is read. If de_DE.json exists but is corrupt, de.json
            // is not tried and the texts stay in English.
            if (QFileInfo::exists(path)) {
                _table = readTable(path);
                return;
            }
        }
    });
    return _table;
}

QString localized(const QString& english) {
    // Goes through main(), so the first call anywhere fixes the folder and the language.
    return Bundle::main().localizedString(english);
}

}  // namespace platform
