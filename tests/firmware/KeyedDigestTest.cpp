/*
 * Checks the HMAC-SHA256 helpers against known answers and pins the shipped digest key. Also
 * checks digestText's form: lower-case hex of the 32-byte digest followed by "00", a fixed
 * kDigestTextLength of 66 characters, and no text at all for empty data. The incremental
 * KeyedDigest is checked against the one-shot result, along with the hex helper and the
 * exact-match rule for digest texts.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"

using namespace firmware;

// The second vector uses a key longer than SHA-256's 64-byte block, which HMAC hashes before use.
TEST(KeyedDigest, MatchesTheRfc4231Vectors) {
    // RFC 4231, test cases 2 and 6 (a key longer than the block).
    EXPECT_EQ(hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmacSha256(QByteArray(131, '\xaa'),
                         "Test Using Larger Than Block-Size Key - Hash Key First")
                  .toHex(),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(KeyedDigest, TextIsTheDigestInLowerCaseHexThenTheBuffersZeroByte) {
    const auto text = digestText("what do ya want for nothing?", "Jefe");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec384300");
    // A single byte, a zero byte and 100000 bytes all give texts of the same fixed length.
    for (const QByteArray& data : {QByteArray("a"), QByteArray(1, '\0'), QByteArray(100000, 'x')}) {
        const auto each = digestText(data, digestKey());
        ASSERT_TRUE(each);
        EXPECT_EQ(each->size(), kDigestTextLength);
        EXPECT_TRUE(each->endsWith("00"));
    }
}

TEST(KeyedDigest, EmptyDataHasNoText) {
    // A default-constructed QByteArray and an empty literal are both refused.
    EXPECT_FALSE(digestText("", digestKey()));
    EXPECT_FALSE(digestText(QByteArray(), digestKey()));
    // The bytes exist all the same.
    EXPECT_EQ(hmacSha256(digestKey(), "").size(), 32);
}

TEST(KeyedDigest, PiecesGiveTheSameTextAsTheWhole) {
    // 300000 bytes split into 4099-byte slices gives 73 full slices and a last one of 773 bytes.
    // Because 4099 is 3 more than a multiple of 64, the slices do not line up with the hash's
    // 64-byte blocks.
    QByteArray data(300000, '\0');
    for (qsizetype i = 0; i < data.size(); ++i) {
        // The char conversion wraps, and the i / 251 term keeps the pattern from repeating every
        // 256 bytes.
        data[i] = char(i * 7 + i / 251);
    }
    KeyedDigest pieces(digestKey());
    for (qsizetype offset = 0; offset < data.size(); offset += 4099) {
        pieces.update(
            QByteArrayView(data).sliced(offset, std::min<qsizetype>(4099, data.size() - offset)));
    }
    EXPECT_EQ(pieces.finalText(), digestText(data, digestKey()));
}

TEST(KeyedDigest, AnEmptyKeyIsAKey) {
    // openssl dgst -sha256 -hmac "" of "abc"
    EXPECT_EQ(hmacSha256("", "abc").toHex(),
              "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351");
}

TEST(KeyedDigest, TheKeyIsFifteenLetters) {
    // Pins the key, so changing it fails here as well as in every digest comparison.
    EXPECT_EQ(digestKey(), "TrQynsxjVzdkoop");
}

TEST(KeyedDigest, AsciiHexIsTwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(asciiHexForData(""), "");
    // Each byte becomes two digits with a leading zero kept: 0x0f gives "0f" and 0x00 gives "00".
    EXPECT_EQ(asciiHexForData(QByteArray("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

// A match needs identical texts. Case, length, emptiness on either side and a change in the last
// character each break it.
TEST(KeyedDigest, TextsMatchOnlyExactly) {
    const QString text = *digestText("abc", digestKey());
    EXPECT_TRUE(digestTextsMatch(text, text));
    EXPECT_FALSE(digestTextsMatch(text, text.toUpper()));
    EXPECT_FALSE(digestTextsMatch(text, text.chopped(2)));
    EXPECT_FALSE(digestTextsMatch(text, QString()));
    EXPECT_FALSE(digestTextsMatch(QString(), text));
    QString last = text;
    last[last.size() - 1] = QLatin1Char('1');
    EXPECT_FALSE(digestTextsMatch(text, last));
}
