#include <gtest/gtest.h>

#include "protocol/PrinterReply.h"

using namespace protocol;

TEST(ReplyLength, IsTheFieldsLeadingNumberKeptToThirtyTwoBits) {
    const std::pair<QByteArray, std::uint32_t> rows[] = {
        {"00000006", 6},
        {"00004096", 4096},
        {"00004097", 4097},
        {"  +00012", 12},
        {"12\0\0\0\0\0\0", 12},
        {"0000003x", 3},
        {"abcdefgh", 0},
        {"", 0},
        {"-0000001", 0xFFFFFFFFu},
        // Only the field's eight bytes count, whatever follows them.
        {"0000000123", 1},
    };
    for (const auto& [field, length] : rows) {
        EXPECT_EQ(replyDataLength(field), length) << field.toStdString();
    }
}

TEST(ReplyValue, EndsAtTheFirstCarriageReturn) {
    EXPECT_EQ(replyValue("00000\r", 6), QByteArray("00000\0", 6));
    EXPECT_EQ(replyValue("ab\rcd\r", 6), QByteArray("ab\0", 3));
    EXPECT_EQ(replyValue("\r", 1), QByteArray(1, '\0'));
}

TEST(ReplyValue, WithoutCarriageReturnFillsAtLeast256Bytes) {
    EXPECT_EQ(replyValue("abc", 3), QByteArray("abc") + QByteArray(253, '\0'));
    EXPECT_EQ(replyValue("", 0), QByteArray(256, '\0'));
    const QByteArray long300(300, 'a');
    EXPECT_EQ(replyValue(long300, 300), long300 + '\0');
    const QByteArray long4096(4096, 'b');
    EXPECT_EQ(replyValue(long4096, 4096), long4096 + '\0');
    // Fewer bytes came than declared: the rest reads as zeros.
    EXPECT_EQ(replyValue("xy", 300), QByteArray("xy") + QByteArray(299, '\0'));
}

TEST(ReplyText, IsTheUtf8TextUpToTheFirstNul) {
    EXPECT_FALSE(replyText(std::nullopt));
    EXPECT_FALSE(replyText(QByteArray()));
    EXPECT_EQ(replyText(QByteArray("00000\0", 6)), QStringLiteral("00000"));
    EXPECT_EQ(replyText(QByteArray("1.11\0rest", 9)), QStringLiteral("1.11"));
    EXPECT_EQ(replyText(QByteArray(256, '\0')), QString());
    EXPECT_EQ(replyText(QByteArray("caf\xC3\xA9")), QStringLiteral("café"));
}
