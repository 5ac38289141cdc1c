/*
 * Decodes USB string descriptors from little-endian bytes. Both decoders bound their reads by the
 * smaller of bLength and the number of bytes received. Both then step over 16-bit units from
 * offset 2, past the two header bytes.
 */
#include "protocol/StringDescriptors.h"

#include <algorithm>

namespace protocol {
namespace {

constexpr std::uint16_t kLanguageEnglish = 9;

std::uint16_t primaryLanguage(std::uint16_t langId) {
    // A LANGID's low 10 bits are its primary language and its upper 6 bits its sublanguage, so
    // 0x0409 is primary 9, sublanguage 1.
    return langId & 0x3FF;
}

std::uint16_t subLanguage(std::uint16_t langId) {
    return langId >> 10;
}

std::uint8_t byteAt(QByteArrayView bytes, qsizetype offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
}

std::uint16_t unitAt(QByteArrayView bytes, qsizetype offset) {
    // Low byte first: the bytes 0x41 0x00 give 0x0041.
    return static_cast<std::uint16_t>(byteAt(bytes, offset) | byteAt(bytes, offset + 1) << 8);
}

}  // namespace

std::optional<QString> descriptorString(QByteArrayView received) {
    if (received.size() < 2) {
        return std::nullopt;
    }
    // The header counts as unit 0. bLength 10 with only 8 bytes received gives 4 units: the header
    // and three characters. An odd byte count drops its last byte.
    qsizetype units = std::min<qsizetype>(byteAt(received, 0), received.size()) / 2;
    // Trailing zero units are trimmed, never past unit 1, so the header is kept.
    while (units > 1 && unitAt(received, units * 2 - 2) == 0) {
        --units;
    }
    // Fewer than 2 units means only the header is left, with no characters.
    if (units < 2) {
        return std::nullopt;
    }
    QString text;
    text.reserve(units - 1);
    for (qsizetype unit = 1; unit < units; ++unit) {
        text.append(QChar(static_cast<char16_t>(unitAt(received, unit * 2))));
    }
    return text;
}

std::optional<DescriptorLanguages> descriptorLanguages(QByteArrayView received) {
    if (received.size() < 4) {
        return std::nullopt;
    }
    const qsizetype end = std::min<qsizetype>(byteAt(received, 0), received.size());
    DescriptorLanguages languages;
    // offset + 1 < end keeps both bytes of each unit within bounds; a bLength under 4 gives an
    // empty list and chosen 0.
    for (qsizetype offset = 2; offset + 1 < end; offset += 2) {
        const std::uint16_t langId = unitAt(received, offset);
        languages.listed.insert(langId);
        const std::uint16_t chosen = languages.chosen;
        const bool english = primaryLanguage(langId) == kLanguageEnglish;
        // The first entry is always taken. A later one replaces it only when it is English and
        // either the current choice is not English or has a larger sublanguage. So 0x0809 followed
        // by 0x0409 chooses 0x0409.
        if (offset == 2 || (english && (primaryLanguage(chosen) != kLanguageEnglish ||
                                        subLanguage(langId) < subLanguage(chosen)))) {
            languages.chosen = langId;
        }
    }
    return languages;
}

}  // namespace protocol
