/*
 * Keeps a printer's information in a QVariantMap behind one mutex and formats it the way
 * property-list descriptions look. Each accessor locks only for its own read or write, so a
 * sequence of calls is not atomic. Formatting recurses through maps and lists and handles byte
 * arrays, booleans and strings itself; any other value is shown through its string form.
 */
#include "Classes/DeviceInfoDictionary.h"

#include <QStringList>
#include <algorithm>

namespace {

QString indentation(int level) {
    return QString(level * 4, QLatin1Char(' '));
}

// Bare words stay bare; anything else is quoted with its specials escaped, the
// way property-list descriptions show strings.
QString describeString(const QString& text) {
    // Only ASCII letters and digits plus _ $ . / count as bare: "MVKR5" stays bare, while "MV-KR5"
    // and the empty string are quoted.
    const bool bare = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('_') ||
               c == QLatin1Char('$') || c == QLatin1Char('.') || c == QLatin1Char('/');
    });
    if (bare) {
        return text;
    }
    QString quoted = QStringLiteral("\"");
    // Only quote, backslash and newline are escaped; tabs and other control characters pass
    // through unchanged.
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
            quoted += c;
        } else if (c == QLatin1Char('\n')) {
            quoted += QStringLiteral("\\n");
        } else {
            quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

QString describeData(const QByteArray& bytes) {
    QString text = QStringLiteral("<");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A space goes after every four bytes: bytes 01 02 03 04 05 give "<01020304 05>".
        if (i > 0 && i % 4 == 0) {
            text += QLatin1Char(' ');
        }
        text += QString::fromLatin1(bytes.mid(i, 1).toHex());
    }
    return text + QLatin1Char('>');
}

// Declared ahead because maps and lists describe their values through it.
QString describeValue(const QVariant& value, int level);

QString describeMap(const QVariantMap& entries, int level) {
    // QVariantMap keeps its keys sorted, as the platform's descriptions list them.
    QString text = QStringLiteral("{\n");
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        text += indentation(level + 1) + describeString(entry.key()) + QStringLiteral(" = ") +
                describeValue(entry.value(), level + 1) + QStringLiteral(";\n");
    }
    return text + indentation(level) + QLatin1Char('}');
}

// Items are joined with a comma and newline, and an empty list at level 0 comes out as an opening
// parenthesis, a newline and a closing parenthesis.
QString describeList(const QVariantList& items, int level) {
    QStringList lines;
    for (const QVariant& item : items) {
        lines.append(indentation(level + 1) + describeValue(item, level + 1));
    }
    return QStringLiteral("(\n") + lines.join(QStringLiteral(",\n")) +
           (lines.isEmpty() ? QString() : QStringLiteral("\n")) + indentation(level) +
           QLatin1Char(')');
}

QString describeValue(const QVariant& value, int level) {
    switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return describeMap(value.toMap(), level);
        case QMetaType::QVariantList:
        // A QStringList is shown as a list, not through its string form.
        case QMetaType::QStringList:
            return describeList(value.toList(), level);
        case QMetaType::QByteArray:
            return describeData(value.toByteArray());
        case QMetaType::Bool:
            // Booleans print as 1 and 0, not as true and false.
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::QString:
            return describeString(value.toString());
        default:
            break;
    }
    if (!value.isValid()) {
        return QStringLiteral("(null)");
    }
    // Numbers and other types go through toString, so 42 shows bare, and a value with no string
    // form shows as an empty quoted string.
    return describeString(value.toString());
}

}  // namespace

std::shared_ptr<DeviceInfoDictionary> DeviceInfoDictionary::dictionary(QVariantMap entries) {
    return std::make_shared<DeviceInfoDictionary>(std::move(entries));
}

DeviceInfoDictionary::DeviceInfoDictionary(QVariantMap entries) : _entries(std::move(entries)) {}

QVariant DeviceInfoDictionary::objectForKey(const QString& key) const {
    std::lock_guard lock(_mutex);
    return _entries.value(key);
}

// A present value that is not a string is converted, so 5 gives "5"; only an absent key gives
// none.
std::optional<QString> DeviceInfoDictionary::stringForKey(const QString& key) const {
    const QVariant value = objectForKey(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

void DeviceInfoDictionary::setObjectForKey(const QVariant& value, const QString& key) {
    std::lock_guard lock(_mutex);
    if (value.isValid()) {
        _entries.insert(key, value);
    } else {
        _entries.remove(key);
    }
}

void DeviceInfoDictionary::removeObjectForKey(const QString& key) {
    std::lock_guard lock(_mutex);
    _entries.remove(key);
}

void DeviceInfoDictionary::addEntriesFromDictionary(const QVariantMap& other) {
    std::lock_guard lock(_mutex);
    _entries.insert(other);
}

QVariantMap DeviceInfoDictionary::dictionaryRepresentation() const {
    std::lock_guard lock(_mutex);
    return _entries;
}

qsizetype DeviceInfoDictionary::count() const {
    std::lock_guard lock(_mutex);
    return _entries.size();
}

QString DeviceInfoDictionary::description() const {
    // The copy is taken under the lock and formatted after the lock is released, so formatting
    // does not block other accessors.
    return describe(dictionaryRepresentation());
}

QString DeviceInfoDictionary::describe(const QVariantMap& entries) {
    return describeMap(entries, 0);
}
