/*
 * Checks how stringWithCString decodes a C buffer into an optional QString. Each table row gives
 * hex bytes, a length limit and an encoding, and the result must equal the expected text, or be
 * absent where decoding is refused. The rows cover byte-order marks, a limit that cuts before the
 * terminator or inside a code unit, invalid sequences, and code points out of range. Separate
 * tests cover the host byte order and a null buffer.
 */
#include <gtest/gtest.h>

#include "support/KOVRIN_NSStringAdditions.h"

using KOVRIN_NSStringAdditions::StringEncoding;
using KOVRIN_NSStringAdditions::stringWithCString;

TEST(StringWithCString, DecodesUpToTheTerminatorOrTheLimit) {
    const struct Case {
        const char* what;
        QByteArray bytes;  // hex
        // Zero means no limit, so decoding stops only at the terminator. Otherwise at most this
        // many bytes are read, and for UTF-16 only whole two-byte units count: 3 bytes leave one
        // unit.
        std::size_t maxLength;
        StringEncoding encoding;
        std::optional<QString> expected;
    } cases[] = {
        {"UTF-8 mark skipped without limit", "EF BB BF 41 00", 0, StringEncoding::UTF8, "A"},
        {"UTF-8 mark skipped from four bytes", "EF BB BF 41 42 00", 4, StringEncoding::UTF8, "A"},
        {"UTF-8 mark kept below four bytes", "EF BB BF 41 00", 3, StringEncoding::UTF8,
         QStringLiteral("\uFEFF")},
        {"limit before the terminator", "48 65 6C 6C 6F 00", 3, StringEncoding::UTF8, "Hel"},
        {"empty buffer", "00 41", 0, StringEncoding::UTF8, ""},
        {"empty UTF-16 buffer", "00 00 41 00", 0, StringEncoding::UTF16, ""},
        {"limit below one UTF-16 unit", "41 00 00 00", 1, StringEncoding::UTF16, std::nullopt},
        {"limit below one UTF-32 unit", "41 00 00 00", 3, StringEncoding::UTF32LittleEndian,
         std::nullopt},
        {"invalid UTF-8", "C3 28 00", 0, StringEncoding::UTF8, std::nullopt},
        {"truncated UTF-8", "41 E2 82 00", 0, StringEncoding::UTF8, std::nullopt},
        {"non-ASCII byte in ASCII", "41 80 00", 0, StringEncoding::ASCII, std::nullopt},
        {"ISO Latin-1", "63 61 66 E9 00", 0, StringEncoding::ISOLatin1, QStringLiteral("café")},
        {"UTF-16 big-endian mark", "FE FF 00 41 00 42 00 00", 0, StringEncoding::UTF16, "AB"},
        {"UTF-16 little-endian mark", "FF FE 41 00 42 00 00 00", 0, StringEncoding::UTF16, "AB"},
        {"UTF-16BE without mark", "00 41 00 42 00 00", 0, StringEncoding::UTF16BigEndian, "AB"},
        {"UTF-16BE with the other mark", "FF FE 41 00 00 00", 0, StringEncoding::UTF16BigEndian,
         "A"},
        {"UTF-16 in whole units only", "00 41 00 42", 3, StringEncoding::UTF16BigEndian, "A"},
        {"UTF-16 mark alone", "FF FE 00 00", 0, StringEncoding::UTF16, ""},
        {"unpaired surrogate", "D8 00 00 41 00 00", 0, StringEncoding::UTF16BigEndian,
         std::nullopt},
        {"UTF-32 big-endian mark", "00 00 FE FF 00 01 F6 00 00 00 00 00", 0, StringEncoding::UTF32,
         QStringLiteral("😀")},
        {"UTF-32 little-endian mark", "FF FE 00 00 00 F6 01 00 00 00 00 00", 0,
         StringEncoding::UTF32, QStringLiteral("😀")},
        {"UTF-32LE without mark", "41 00 00 00 42 00 00 00", 8, StringEncoding::UTF32LittleEndian,
         "AB"},
        {"beyond the last code point", "00 11 00 00 00 00 00 00", 0, StringEncoding::UTF32BigEndian,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // fromHex skips the spaces, which turns each row into raw bytes.
        const QByteArray bytes = QByteArray::fromHex(c.bytes);
        EXPECT_EQ(stringWithCString(bytes.constData(), c.maxLength, c.encoding), c.expected)
            << c.what;
    }
}

// Without a mark, the unmarked form reads this machine's byte order.
TEST(StringWithCString, UnmarkedUTF16UsesTheHostByteOrder) {
    // The literal carries its own terminating zero unit and is laid out in the machine's byte
    // order, which the unmarked UTF-16 form must read as it is.
    const char16_t text[] = u"Hi";
    EXPECT_EQ(stringWithCString(reinterpret_cast<const char*>(text), 0, StringEncoding::UTF16),
              QStringLiteral("Hi"));
}

TEST(StringWithCString, NoBufferGivesAbsent) {
    // A null buffer gives no string at all, not an empty one.
    EXPECT_EQ(stringWithCString(nullptr, 0, StringEncoding::UTF8), std::nullopt);
}
