#include "firmware/SRecordCheck.h"

#include <array>
#include <cstring>

namespace firmware {
namespace {

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> makeHexValues() {
    std::array<std::uint8_t, 256> values{};
    for (auto& value : values) {
        value = kNotHex;
    }
    for (std::uint8_t digit = 0; digit < 10; ++digit) {
        values[std::size_t('0') + digit] = digit;
    }
    for (std::uint8_t letter = 0; letter < 6; ++letter) {
        values[std::size_t('a') + letter] = std::uint8_t(10 + letter);
        values[std::size_t('A') + letter] = std::uint8_t(10 + letter);
    }
    return values;
}

constexpr auto kHexValues = makeHexValues();

using Byte = unsigned char;

// Two characters read as base 16 the lenient way: a pair that is not wholly
// hexadecimal gives the value of its leading hexadecimal digits, or 0.
// available counts the characters the line still has.
unsigned pairValue(const Byte* pair, std::size_t available) {
    const unsigned high = kHexValues[pair[0]];
    if (high == kNotHex) {
        return 0;
    }
    if (available < 2) {
        return high;
    }
    const unsigned low = kHexValues[pair[1]];
    return low == kNotHex ? high : (high << 4) | low;
}

std::optional<SRecordRule> checkLine(const Byte* line, std::size_t length) {
    if (line[0] != 'S') {
        return SRecordRule::noLeadingS;
    }
    if (length < 2 || line[1] < '0' || line[1] > '9') {
        return SRecordRule::typeNotDigit;
    }
    if (length < 4) {
        return SRecordRule::countMismatch;
    }
    const unsigned count = pairValue(line + 2, length - 2);
    // An odd character at the end is tolerated: it belongs to no pair.
    if ((length - 4) / 2 != count) {
        return SRecordRule::countMismatch;
    }
    // The last pair is the checksum; a record too short to carry one fails.
    if (count == 0) {
        return SRecordRule::checksumMismatch;
    }
    unsigned sum = count;
    const Byte* pair = line + 4;
    for (unsigned index = 0; index + 1 < count; ++index, pair += 2) {
        sum += pairValue(pair, 2);
    }
    if (pairValue(pair, 2) != 0xFFu - (sum & 0xFFu)) {
        return SRecordRule::checksumMismatch;
    }
    return std::nullopt;
}

// The length of the well-formed UTF-8 sequence at text (which starts with a
// byte of 0x80 or above), or 0 when it is not one.
std::size_t utf8SequenceLength(const Byte* text, const Byte* end, char32_t& codePoint) {
    const Byte lead = text[0];
    std::size_t length = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (std::size_t(end - text) < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        if ((text[index] & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (text[index] & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate) {
        return 0;
    }
    return length;
}

// The length of a line that passes every rule, holds exactly its count's
// pairs and is followed by an ASCII line end or the end of the text; 0 for
// any other line, which the general walk then reads. Nearly every line of a
// real file takes this path: one table lookup per character.
std::size_t passingRecordLength(const Byte* line, const Byte* end) {
    const auto available = std::size_t(end - line);
    if (available < 6 || line[0] != 'S' || unsigned(line[1]) - unsigned('0') > 9u) {
        return 0;
    }
    const unsigned countHigh = kHexValues[line[2]];
    const unsigned countLow = kHexValues[line[3]];
    const unsigned count = (countHigh << 4) | countLow;
    const std::size_t length = 4 + 2 * std::size_t(count);
    if ((countHigh | countLow) > 0xFu || count == 0 || length > available) {
        return 0;
    }
    if (length < available && (line[length] < 0x0A || line[length] > 0x0D)) {
        return 0;
    }
    // A character that is not a hexadecimal digit (a line end among them)
    // sets bits above 0xF in notHex.
    unsigned sum = count;
    unsigned notHex = 0;
    const Byte* pair = line + 4;
    for (unsigned index = 0; index + 1 < count; ++index, pair += 2) {
        const unsigned high = kHexValues[pair[0]];
        const unsigned low = kHexValues[pair[1]];
        notHex |= high | low;
        sum += (high << 4) | low;
    }
    const unsigned high = kHexValues[pair[0]];
    const unsigned low = kHexValues[pair[1]];
    notHex |= high | low;
    if (notHex > 0xFu || ((high << 4) | low) != 0xFFu - (sum & 0xFFu)) {
        return 0;
    }
    return length;
}

bool isLineEndCodePoint(char32_t codePoint) {
    return codePoint == 0x85 || codePoint == 0x2028 || codePoint == 0x2029;
}

// Walks the text's lines; every newline character ends one, so a CR LF pair
// leaves an empty line between them, which is skipped.
class LineWalker {
  public:
    LineWalker(const Byte* text, const Byte* end) : _cursor(text), _end(end) {}

    std::optional<SRecordFailure> run() {
        const Byte* lineStart = _cursor;
        while (_cursor < _end) {
            if (_cursor == lineStart) {
                const std::size_t passing = passingRecordLength(_cursor, _end);
                _cursor += passing;
                _lineVerified = passing > 0;
                if (_cursor == _end) {
                    break;
                }
            }
            const Byte byte = *_cursor;
            if (byte < 0x80) {
                if (byte >= 0x0A && byte <= 0x0D) {
                    endLine(lineStart, 1);
                    lineStart = _cursor;
                    if (_failure) {
                        return failureToReport();
                    }
                } else {
                    ++_cursor;
                }
                continue;
            }
            char32_t codePoint = 0;
            const std::size_t length = utf8SequenceLength(_cursor, _end, codePoint);
            if (length == 0) {
                return SRecordFailure{SRecordRule::notUtf8Text, _lineNumber};
            }
            if (isLineEndCodePoint(codePoint)) {
                endLine(lineStart, length);
                lineStart = _cursor;
                if (_failure) {
                    return failureToReport();
                }
            } else {
                _cursor += length;
            }
        }
        endLine(lineStart, 0);
        return _failure;
    }

  private:
    // The line runs from lineStart to the cursor, where a line end of
    // endLength bytes follows.
    void endLine(const Byte* lineStart, std::size_t endLength) {
        const auto length = std::size_t(_cursor - lineStart);
        if (length > 0 && !_lineVerified) {
            if (const auto rule = checkLine(lineStart, length)) {
                _failure = SRecordFailure{*rule, _lineNumber};
            }
        }
        const bool carriageReturn = endLength == 1 && *_cursor == '\r';
        _cursor += endLength;
        // A CR LF pair ends one line as an editor counts them.
        if (endLength > 0 && !(carriageReturn && _cursor < _end && *_cursor == '\n')) {
            ++_lineNumber;
        }
    }

    // After a failing line the text may still not be UTF-8 at all, which
    // is the failure to report then.
    SRecordFailure failureToReport() {
        return validateRest() ? *_failure : SRecordFailure{SRecordRule::notUtf8Text, _lineNumber};
    }

    // Keeps counting lines, for the report of a byte that is not UTF-8.
    bool validateRest() {
        while (_cursor < _end) {
            const Byte byte = *_cursor;
            if (byte < 0x80) {
                ++_cursor;
                if (byte == '\n' || byte == 0x0B || byte == 0x0C ||
                    (byte == '\r' && !(_cursor < _end && *_cursor == '\n'))) {
                    ++_lineNumber;
                }
                continue;
            }
            char32_t codePoint = 0;
            const std::size_t length = utf8SequenceLength(_cursor, _end, codePoint);
            if (length == 0) {
                return false;
            }
            _cursor += length;
            if (isLineEndCodePoint(codePoint)) {
                ++_lineNumber;
            }
        }
        return true;
    }

    const Byte* _cursor;
    const Byte* const _end;
    std::uint64_t _lineNumber = 1;
    // The line now ending already passed on the fast path.
    bool _lineVerified = false;
    std::optional<SRecordFailure> _failure;
};

}  // namespace

std::optional<SRecordFailure> firstSRecordFailure(QByteArrayView data) {
    if (data.isEmpty()) {
        return SRecordFailure{SRecordRule::noData, 0};
    }
    // The text ends at the first zero byte, or with the data.
    const auto* text = reinterpret_cast<const Byte*>(data.data());
    const void* zero = std::memchr(text, 0, std::size_t(data.size()));
    const Byte* end = zero ? static_cast<const Byte*>(zero) : text + data.size();
    return LineWalker(text, end).run();
}

QString describeSRecordRule(SRecordRule rule) {
    switch (rule) {
        case SRecordRule::noData:
            return QStringLiteral("the file is empty");
        case SRecordRule::notUtf8Text:
            return QStringLiteral("the text is not UTF-8");
        case SRecordRule::noLeadingS:
            return QStringLiteral("the line does not start with \"S\"");
        case SRecordRule::typeNotDigit:
            return QStringLiteral("the record type is not a digit 0 to 9");
        case SRecordRule::countMismatch:
            return QStringLiteral("the byte count does not match the line's length");
        case SRecordRule::checksumMismatch:
            return QStringLiteral("the record checksum is wrong");
    }
    return {};
}

}  // namespace firmware
