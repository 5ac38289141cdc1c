/*
 * Reads a leading decimal number from text the way strtol and strtod do. skipSpaceAndSign finds
 * where the digits start. The integer reader then accumulates digits with an overflow check. The
 * decimal reader only marks where the digits end and hands that span to the C locale's parser.
 * Both readers give 0 when no digits follow.
 */
#include "protocol/LeadingNumber.h"

#include <QLocale>
#include <algorithm>
#include <limits>

namespace protocol {
namespace {

// These are the C locale's isspace characters, tested on bytes.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Index of the first character after white space and an optional sign;
// negative is set when the sign was a minus.
qsizetype skipSpaceAndSign(QByteArrayView text, bool& negative) {
    qsizetype index = 0;
    while (index < text.size() && isCSpace(text[index])) {
        ++index;
    }
    negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        ++index;
    }
    return index;
}

}  // namespace

std::int64_t leadingInteger(QByteArrayView text) {
    bool negative = false;
    qsizetype index = skipSpaceAndSign(text, negative);
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t magnitude = 0;
    for (; index < text.size() && isDigit(text[index]); ++index) {
        const int digit = text[index] - '0';
        // This is checked before multiplying, so magnitude never passes INT64_MAX. With magnitude
        // 922337203685477580 and digit 8, (limit - 8) / 10 is 922337203685477579, so the result
        // saturates instead of overflowing.
        if (magnitude > (limit - digit) / 10) {
            return negative ? std::numeric_limits<std::int64_t>::min() : limit;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Negating is always in range, since magnitude is at most INT64_MAX.
    return negative ? -magnitude : magnitude;
}

std::int32_t leadingInt32(const QString& text) {
    // toLatin1 turns characters outside Latin-1 into '?', which ends the digits.
    const std::int64_t value = leadingInteger(text.toLatin1());
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    // "99999999999" reads as 99999999999 in 64 bits and clamps to 2147483647.
    return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
}

double leadingDecimal(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    bool negative = false;
    const qsizetype start = skipSpaceAndSign(latin1, negative);
    qsizetype end = start;
    // The sign is left out of the span and applied afterwards, so "  -02.5x" parses "02.5" and
    // returns -2.5.
    while (end < latin1.size() && isDigit(latin1[end])) {
        ++end;
    }
    if (end < latin1.size() && latin1[end] == '.') {
        ++end;
        while (end < latin1.size() && isDigit(latin1[end])) {
            ++end;
        }
    }
    const QByteArray number = latin1.mid(start, end - start);
    bool ok = false;
    // QLocale::c(): the decimal point is a point whatever the user's locale.
    const double value = QLocale::c().toDouble(QString::fromLatin1(number), &ok);
    // Parsing fails on an empty span or a lone ".", and either gives 0.
    if (!ok) {
        return 0.0;
    }
    return negative ? -value : value;
}

}  // namespace protocol
