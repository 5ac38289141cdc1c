/*
 * Decodes IEEE 1284 device ID replies and pulls fields out of them. deviceIDText reads the
 * big-endian length and bounds the text by it, by the bytes received and by the first NUL. It then
 * decodes the text as UTF-8. deviceIDField finds a key prefix with substringFromString, which
 * relies on a local find that copies the platform's compare options.
 */
#include "protocol/DeviceID.h"

#include <QStringDecoder>
#include <algorithm>

using KOVRIN_NSStringAdditions::CompareOption;
using KOVRIN_NSStringAdditions::CompareOptions;

namespace protocol {
namespace {

// Where needle first occurs in haystack at or after from, honouring the
// case-insensitive, backwards and anchored options. An empty needle is never
// found, as the platform's search has it.
std::optional<qsizetype> find(const QString& haystack, const QString& needle, qsizetype from,
                              CompareOptions options) {
    if (needle.isEmpty() || from > haystack.size()) {
        return std::nullopt;
    }
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(CompareOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool anchored = options.testFlag(CompareOption::Anchored);
    // The search runs on a view that starts at from, so the index found is relative to it and from
    // is added back on return.
    const QStringView range = QStringView(haystack).mid(from);
    qsizetype found = -1;
    if (options.testFlag(CompareOption::Backwards)) {
        found = range.lastIndexOf(needle, -1, sensitivity);
        // An anchored backwards search accepts only an occurrence that ends exactly at the end of
        // the string.
        if (anchored && found != range.size() - needle.size()) {
            found = -1;
        }
    } else {
        found = anchored ? (range.startsWith(needle, sensitivity) ? 0 : -1)
                         : range.indexOf(needle, 0, sensitivity);
    }
    if (found < 0) {
        return std::nullopt;
    }
    return from + found;
}

}  // namespace

unsigned deviceIDDeclaredLength(QByteArrayView received) {
    if (received.size() < 2) {
        return 0;
    }
    // Example: the bytes 0x00 0x2A declare 42, and that count includes the two length bytes
    // themselves.
    return static_cast<unsigned>(static_cast<std::uint8_t>(received[0]) << 8 |
                                 static_cast<std::uint8_t>(received[1]));
}

std::optional<QString> deviceIDText(QByteArrayView received) {
    // Without its two length bytes a reply says nothing.
    if (received.size() < 2) {
        return std::nullopt;
    }
    const unsigned length = deviceIDDeclaredLength(received);
    if (length == 0) {
        return QStringLiteral("(null)");
    }
    // The text runs from byte 2 to end. For example, a declared 42 with 30 bytes received takes
    // bytes 2 to 29. The buffer cap keeps end at 65534 at most.
    const qsizetype end = std::min<qsizetype>(
        {static_cast<qsizetype>(length), kDeviceIDBufferSize - 1, received.size()});
    // A declared length of 1 or 2 leaves no text, which decodes to an empty string.
    QByteArrayView bytes = end > 2 ? received.sliced(2, end - 2) : QByteArrayView();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        bytes.truncate(nul);
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> substringFromString(const std::optional<QString>& string,
                                           const std::optional<QString>& prefix,
                                           const std::optional<QString>& terminator,
                                           CompareOptions options, bool inclusive) {
    if (!string || string->isEmpty()) {
        // An absent or empty input is returned as it came, so a present but empty string is not
        // treated as not found.
        return string;
    }
    qsizetype start = 0;
    qsizetype searchFrom = 0;
    if (prefix) {
        const auto found = find(*string, *prefix, 0, options);
        if (!found) {
            return std::nullopt;
        }
        // The terminator is searched only after the prefix. Example: "MDL:X1;CMD:Y;" with prefix
        // "MDL:" and terminator ";", not inclusive, gives "X1".
        searchFrom = *found + prefix->size();
        start = inclusive ? *found : searchFrom;
    }
    qsizetype end = string->size();
    if (terminator) {
        const auto found = find(*string, *terminator, searchFrom, options);
        if (!found) {
            return std::nullopt;
        }
        // Inclusive keeps the terminator, so the same example gives "MDL:X1;".
        end = inclusive ? *found + terminator->size() : *found;
    }
    return string->mid(start, end - start);
}

std::optional<QString> deviceIDField(const QString& deviceID,
                                     std::initializer_list<const char*> prefixes) {
    // Prefixes are tried in the order given, so the first listed prefix that is found wins, even
    // if a later one occurs earlier in the text. A field with no closing semicolon counts as not
    // found.
    for (const char* prefix : prefixes) {
        if (auto value =
                substringFromString(deviceID, QString::fromLatin1(prefix), QStringLiteral(";"),
                                    CompareOption::CaseInsensitive, false)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace protocol
