/*
 * Escapes every character that could steer or reshape a terminal. inertText walks the string by
 * code point, asks isInert whether each may stay, and either copies its original UTF-16 units or
 * appends the ASCII form from escaped; inertLines does this for each line between line feeds.
 */
#include "support/InertText.h"

#include <QStringList>
#include <QStringView>

namespace {

bool isInert(char32_t codePoint) {
    // Controls, DEL and U+FFFD are refused by range before the category lookup, so 0x85 never
    // reaches the switch.
    if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || codePoint == 0xFFFD) {
        return false;
    }
    switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

QString escaped(char32_t codePoint) {
    if (codePoint < 0x80) {
        return QStringLiteral("\\x%1").arg(static_cast<uint>(codePoint), 2, 16, QLatin1Char('0'));
    }
    if (codePoint <= 0xFFFF) {
        return QStringLiteral("\\u%1").arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0'));
    }
    return QStringLiteral("\\U%1").arg(static_cast<uint>(codePoint), 8, 16, QLatin1Char('0'));
}

}  // namespace

QString inertText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        // A lone surrogate stands for itself, not for U+FFFD as
        // QStringIterator would have it.
        char32_t codePoint = text[at].unicode();
        qsizetype units = 1;
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        if (isInert(codePoint)) {
            result += QStringView(text).sliced(at, units);
        } else {
            result += escaped(codePoint);
        }
        at += units;
    }
    return result;
}

QString inertLines(const QString& text) {
    // Split keeps empty pieces, so "a\n\n" comes back with both line feeds.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = inertText(line);
    }
    return lines.join(QLatin1Char('\n'));
}
