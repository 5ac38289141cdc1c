/*
 * Keeps settings by key in memory, loaded from a JSON file at construction and rewritten whole
 * under the mutex after each change; registered defaults answer for keys with nothing stored.
 * Readers convert values strictly and send each unusable key and value once to a shared reporter,
 * or to the log when none is set. A file that cannot be used is kept and is moved aside only at
 * the first write. That move is announced after the lock is released, through the reporter and a
 * notification.
 */
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <utility>

#include "Version.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "support/BoundedRead.h"

namespace platform {
namespace {

// Far above what the program writes there (a few hundred bytes).
constexpr qint64 kLargestDefaultsFile = 1024 * 1024;

// The values read and, when the file exists but cannot be used, why; a missing file yields
// neither.
struct DefaultsRead {
    QVariantMap values;
    // Why a file that is there cannot be used.
    std::optional<QString> fault;
};

// A file that cannot be used is read as empty, and is left as it is: the
// program runs on its defaults rather than refusing to start, and the user's
// settings are not lost.
DefaultsRead readDefaults(const QString& path) {
    QFile file(path);
    // A missing file is no fault: empty values and no problem.
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString()};
    }
    const BoundedRead read = readAtMost(file, kLargestDefaultsFile);
    switch (read.outcome) {
        case BoundedRead::Outcome::failed:
            return {{}, read.problem};
        case BoundedRead::Outcome::tooLarge:
            return {{}, QStringLiteral("larger than 1 MiB")};
        case BoundedRead::Outcome::read:
            break;
    }
    const QByteArray& text = read.bytes;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An array or a bare scalar parses without error but is not an object, which is why the second
    // message exists.
    if (!document.isObject()) {
        return {{},
                error.error != QJsonParseError::NoError
                    ? QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset)
                    : QStringLiteral("not a JSON object")};
    }
    return {document.object().toVariantMap(), std::nullopt};
}

// Only exact words count: a loose reading would take "no" for yes.
std::optional<bool> strictBool(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double: {
            const double number = value.toDouble();
            // Numbers are compared as doubles, so 1.0 counts as true and 0.5 is refused.
            if (number == 0 || number == 1) {
                return number == 1;
            }
            return std::nullopt;
        }
        case QMetaType::QString: {
            // Matched whole and in any case, so "YES" is true while "y" or "enabled" are refused.
            static const QStringList yes{"true", "yes", "on", "1"};
            static const QStringList no{"false", "no", "off", "0"};
            const QString text = value.toString();
            if (yes.contains(text, Qt::CaseInsensitive)) {
                return true;
            }
            if (no.contains(text, Qt::CaseInsensitive)) {
                return false;
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> strictNumber(const QVariant& value) {
    bool isNumber = false;
    double number = 0;
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double:
            number = value.toDouble(&isNumber);
            break;
        case QMetaType::QString:
            // Spaces around the text are allowed, so " 2.5 " reads as 2.5.
            number = value.toString().trimmed().toDouble(&isNumber);
            break;
        default:
            break;
    }
    // Infinity and NaN are refused as well, so the callers' range checks never see them.
    if (!isNumber || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// A value as its JSON text, so whatever the file held shows inert.
QString jsonText(const QVariant& value) {
    // Wrapped in a one-element array because a bare scalar cannot be a JSON document; mid strips
    // the brackets, so the text a"b shows as "a\"b".
    const QByteArray array =
        QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}

UserDefaults::ProblemReporter& problemReporter() {
    static UserDefaults::ProblemReporter reporter;
    return reporter;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    // Never deleted, so the instance stays usable while other statics are destroyed.
    static auto* const defaults = new UserDefaults(standardFilePath());
    return *defaults;
}

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/" TB_PROJECT_NAME "/defaults.json");
}

UserDefaults::UserDefaults(QString filePath) : _filePath(std::move(filePath)) {
    DefaultsRead read = readDefaults(_filePath);
    _stored = std::move(read.values);
    // The problem is only kept here; reportFileProblem tells it at the first read.
    if (read.fault) {
        _unusableFile = true;
        _fileProblem =
            localized(QStringLiteral("The settings file %1 cannot be used (%2); it is left as it "
                                     "is and the default settings are used."))
                .arg(_filePath, *read.fault);
    }
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    // Called before _mutex is taken, because it locks _mutex itself and std::mutex is not
    // recursive.
    reportFileProblem();
    std::lock_guard lock(_mutex);
    const auto stored = _stored.constFind(key);
    return stored != _stored.constEnd() ? *stored : _registered.value(key);
}

std::optional<QString> UserDefaults::fileProblem() const {
    std::lock_guard lock(_mutex);
    return _fileProblem;
}

void UserDefaults::reportFileProblem() const {
    std::optional<QString> problem;
    {
        std::lock_guard lock(_mutex);
        // Told once per instance; the flag is set under the lock, so two threads reading at once
        // cannot both report it.
        if (_fileProblemReported || !_fileProblem) {
            return;
        }
        _fileProblemReported = true;
        problem = _fileProblem;
    }
    // Reported outside the lock, so a reporter that reads settings does not deadlock.
    report(*problem);
}

void UserDefaults::report(const QString& problem) {
    // Reports from every thread run one at a time under reporterMutex, so a reporter must not
    // itself cause another report or install a reporter.
    std::lock_guard lock(reporterMutex());
    if (problemReporter()) {
        problemReporter()(problem);
    } else {
        NSLog(problem);
    }
}

bool UserDefaults::boolForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (!value.isValid()) {
        return false;
    }
    if (const std::optional<bool> answer = strictBool(value)) {
        return *answer;
    }
    // A stored "maybe" with true registered reads as true; with nothing registered it reads as
    // false.
    const bool fallback = strictBool(registeredValue(key)).value_or(false);
    reportUnusable(key, value, QStringLiteral("true or false"),
                   fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

double UserDefaults::numberForKey(const QString& key, double fallback, double minimum,
                                  double maximum) const {
    const QVariant value = objectForKey(key);
    if (!value.isValid()) {
        return fallback;
    }
    const std::optional<double> number = strictNumber(value);
    // With a range of 0 to 10, "12" reads as a number but lies outside the range, so fallback is
    // returned and the value reported.
    if (number && *number >= minimum && *number <= maximum) {
        return *number;
    }
    reportUnusable(key, value, QStringLiteral("a number from %1 to %2").arg(minimum).arg(maximum),
                   QString::number(fallback));
    return fallback;
}

QVariant UserDefaults::registeredValue(const QString& key) const {
    std::lock_guard lock(_mutex);
    return _registered.value(key);
}

void UserDefaults::setProblemReporter(ProblemReporter reporter) {
    std::lock_guard lock(reporterMutex());
    problemReporter() = std::move(reporter);
}

void UserDefaults::reportUnusable(const QString& key, const QVariant& value,
                                  const QString& expected, const QString& used) const {
    const QString shown = jsonText(value);
    {
        std::lock_guard lock(_mutex);
        // Key and JSON text are joined by a newline, so the same key with a different bad value is
        // reported again.
        if (_reported.contains(key + QLatin1Char('\n') + shown)) {
            return;
        }
        _reported.insert(key + QLatin1Char('\n') + shown);
    }
    report(QStringLiteral("the setting \"%1\" is %2, not %3; using %4")
               .arg(key, shown, expected, used));
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (!value.isValid() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    return value.toString();
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    const QJsonValue json = QJsonValue::fromVariant(value);
    // A null JSON value marks a type fromVariant cannot express; byte arrays are turned away by
    // their type as well.
    if (json.isNull() || value.typeId() == QMetaType::QByteArray) {
        NSLog(QStringLiteral("user default %1 not stored: a %2 has no JSON form")
                  .arg(key, QString::fromLatin1(value.typeName())));
        return;
    }
    {
        std::lock_guard lock(_mutex);
        // The value is stored as its JSON round trip, so it reads back the same before and after a
        // restart.
        _stored.insert(key, json.toVariant());
        // A failed save leaves _unsaved set, so synchronize tries again.
        saveLocked();
    }
    // This only has an effect when the save just moved an unusable file aside.
    announceFileMovedAside();
}

void UserDefaults::setBool(bool value, const QString& key) {
    setObject(QVariant(value), key);
}

void UserDefaults::setInteger(qint64 value, const QString& key) {
    setObject(QVariant(value), key);
}

void UserDefaults::removeObject(const QString& key) {
    {
        std::lock_guard lock(_mutex);
        // Removing a key that is not stored writes nothing.
        if (_stored.remove(key) > 0) {
            saveLocked();
        }
    }
    announceFileMovedAside();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(_mutex);
    _registered.insert(defaults);
}

bool UserDefaults::synchronize() {
    bool saved = false;
    {
        std::lock_guard lock(_mutex);
        // With nothing unsaved the answer is true and the file is not touched.
        saved = !_unsaved || saveLocked();
    }
    announceFileMovedAside();
    return saved;
}

bool UserDefaults::saveLocked() {
    // Set first, so each early return below leaves the write pending for synchronize.
    _unsaved = true;
    if (!QDir().mkpath(QFileInfo(_filePath).absolutePath())) {
        NSLog(
            QStringLiteral("cannot create the directory of user defaults file %1").arg(_filePath));
        return false;
    }
    // If the unusable file cannot be moved aside, nothing is written and the user's file stays as
    // it was.
    if (_unusableFile && !moveUnusableFileAsideLocked()) {
        return false;
    }
    // QSaveFile writes a temporary beside the file and renames it over the
    // old one, so a crash mid-write leaves the previous file whole.
    QSaveFile file(_filePath);
    // If open fails, the commit below fails too and the error is logged.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject::fromVariantMap(_stored)).toJson());
    }
    if (!file.commit()) {
        NSLog(QStringLiteral("cannot write user defaults to %1 (%2)")
                  .arg(_filePath, file.errorString()));
        return false;
    }
    _unsaved = false;
    return true;
}

// The user's file is never written over: it keeps its name with the day it
// was found unusable, and a new file takes its place.
bool UserDefaults::moveUnusableFileAsideLocked() {
    // The new name is the file's own name followed by ".unusable-" and the local time to the
    // second.
    const QString aside =
        QStringLiteral("%1.unusable-%2")
            .arg(_filePath,
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // The move counts as failed only if the file still exists; a file that is already gone lets
    // the write go ahead.
    if (!QFile::rename(_filePath, aside) && QFileInfo::exists(_filePath)) {
        NSLog(QStringLiteral("the settings file %1 cannot be moved aside to %2; it is not written")
                  .arg(_filePath, aside));
        return false;
    }
    _unusableFile = false;
    _fileProblem = localized(QStringLiteral("The settings file %1 could not be used; it was "
                                            "moved to %2 and a new one was written."))
                       .arg(_filePath, aside);
    // Marked as reported so the first read does not tell the new message; announceFileMovedAside
    // tells it once, after the lock is released.
    _fileProblemReported = true;
    _movedAsideUntold = true;
    return true;
}

// Outside the lock: whoever hears of it may read the settings again.
void UserDefaults::announceFileMovedAside() {
    QString problem;
    {
        std::lock_guard lock(_mutex);
        // The flag is cleared whatever follows, so a move is announced at most once.
        if (!std::exchange(_movedAsideUntold, false) || !_fileProblem) {
            return;
        }
        problem = *_fileProblem;
    }
    report(problem);
    // Posted after the report, so listeners that read fileProblem find the moved-aside message.
    NotificationCenter::defaultCenter().post(QString(kSettingsFileProblemNotification));
}

}  // namespace platform
