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

namespace {

// One read as the printer side answers it: the bytes delivered, or none for a failed read.
using Delivery = std::optional<QByteArray>;

struct ReadCase {
    const char* name;
    std::vector<Delivery> deliveries;
    std::vector<std::uint32_t> asked;
    std::optional<QByteArray> value;
    bool lengthTooLong = false;
};

class ReplyReads : public ::testing::TestWithParam<ReadCase> {};

}  // namespace

TEST_P(ReplyReads, MakeTheLengthReadThenOneDataReadAtMost) {
    const ReadCase& c = GetParam();
    std::vector<std::uint32_t> asked;
    const ReplyReading reply = readReply([&](std::uint32_t size) -> Delivery {
        asked.push_back(size);
        return asked.size() <= c.deliveries.size() ? c.deliveries[asked.size() - 1] : Delivery();
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(reply.value, c.value);
    EXPECT_EQ(reply.lengthTooLong, c.lengthTooLong);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReplyReads,
    ::testing::Values(
        ReadCase{"Whole", {"00000006", "00000\r"}, {8, 6}, QByteArray("00000\0", 6)},
        // A length field cut short reads as far as it came.
        ReadCase{"ShortLengthField", {"0000", ""}, {8}, QByteArray(256, '\0')},
        ReadCase{"LengthSplitOverTwoReads", {"0000", "0006"}, {8}, QByteArray(256, '\0')},
        ReadCase{
            "ShortData", {"00000010", "abc"}, {8, 10}, QByteArray("abc") + QByteArray(253, '\0')},
        // A reader that delivers more than it was asked for is held to the size.
        ReadCase{"MoreThanAsked",
                 {"00000002", "abcd\r"},
                 {8, 2},
                 QByteArray("ab") + QByteArray(254, '\0')},
        ReadCase{"LengthReadFails", {std::nullopt}, {8}, std::nullopt},
        // The end of a reply given up on, ahead of this one: passed over.
        ReadCase{"StaleDataFirst",
                 {"00000\r", "00000006", "02.03\r"},
                 {8, 8, 6},
                 QByteArray("02.03\0", 6)},
        // But not for ever: the third carriage return is taken as the field.
        ReadCase{"OnlyStaleData", {"a\r", "b\r", "c\r"}, {8, 8, 8}, QByteArray(256, '\0')},
        ReadCase{"DataReadFails", {"00000006", std::nullopt}, {8, 6}, std::nullopt},
        ReadCase{"TooLong", {"00004097"}, {8}, std::nullopt, true},
        ReadCase{"Longest",
                 {"00004096", QByteArray(4096, 'x')},
                 {8, 4096},
                 QByteArray(4096, 'x') + '\0'}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
