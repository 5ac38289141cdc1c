/*
 * Turns the printer's information replies into display texts and numbers, and builds the byte
 * payloads for the counter-reset and USB serial-number settings. Numbers are read through the
 * leading-number readers, so text after the digits is ignored and a reply without digits gives 0.
 */
#include "protocol/InformationValues.h"

#include <QStringList>

#include "protocol/LeadingNumber.h"

namespace protocol {

QString firmwareVersionFromReply(const QString& text) {
    return text.trimmed();
}

QString lifetimeCounterFromReply(const QString& text) {
    if (!text.startsWith(QLatin1StringView("CL"))) {
        return text;
    }
    // The two-letter prefix is dropped before reading, so "CL0012345" reads 12345; a number too
    // large for 32 bits clamps to the limit.
    return QString::number(leadingInt32(text.mid(2)));
}

QString usbISerialValueFromReply(const QString& text) {
    return text.isEmpty() ? text : QString::number(leadingInt32(text));
}

bool boolValue(const std::optional<QString>& text) {
    if (!text) {
        return false;
    }
    qsizetype index = 0;
    while (index < text->size() && text->at(index).isSpace()) {
        ++index;
    }
    // A sign is skipped and has no effect, so "-1" is true just like "1".
    if (index < text->size() && (text->at(index) == u'+' || text->at(index) == u'-')) {
        ++index;
    }
    // Zeros are skipped, so "007" is decided by its 7, while "000" or "" runs off the end and is
    // false.
    while (index < text->size() && text->at(index) == u'0') {
        ++index;
    }
    if (index >= text->size()) {
        return false;
    }
    const QChar first = text->at(index);
    return (first >= u'1' && first <= u'9') || first == u'Y' || first == u'y' || first == u'T' ||
           first == u't';
}

double firmwareVersionNumber(const std::optional<QString>& text) {
    if (!text) {
        return 0.0;
    }
    // With no space the whole text is the last part, so "01.61" alone still gives 1.61.
    return leadingDecimal(text->split(QLatin1Char(' ')).constLast());
}

std::optional<QByteArray> counterResetPayload(QChar letter) {
    if (letter != u'A' && letter != u'B' && letter != u'M') {
        return std::nullopt;
    }
    // The two-byte QByteArray form keeps the NUL that a plain literal would stop at; "A" gives the
    // bytes C, A, CR, NUL.
    return QByteArray("C") + static_cast<char>(letter.unicode()) + QByteArray("\r\0", 2);
}

QByteArray usbISerialPayload(bool enabled) {
    return QByteArray(enabled ? "01" : "00") + QByteArray("\r\0", 2);
}

}  // namespace protocol
