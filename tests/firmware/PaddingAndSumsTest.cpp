/*
 * Checks four small helpers. paddedData adds zeros up to the next multiple of four bytes, and
 * byteSums gives unsigned and signed byte sums with a 16-bit complement checksum. colorTableNames
 * keeps the names after the first only once there are three or more, and splitResourceName splits
 * a name at its last point.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "firmware/ByteSums.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/Padding.h"

using namespace firmware;

TEST(Padding, FillsWithZerosToTheNextWholeWord) {
    // Lengths already a multiple of four, zero included, are left as they are. For example, 5
    // becomes 8 and 8 stays 8.
    const std::pair<qsizetype, qsizetype> rows[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4},
                                                    {5, 8}, {7, 8}, {8, 8}, {9, 12}};
    for (const auto& [length, padded] : rows) {
        // A non-zero filler keeps the original bytes apart from the zero padding.
        const QByteArray data(length, '\x5a');
        const QByteArray result = paddedData(data);
        ASSERT_EQ(result.size(), padded) << length;
        EXPECT_TRUE(result.startsWith(data));
        EXPECT_EQ(result.mid(length), QByteArray(padded - length, '\0'));
    }
}

TEST(ByteSums, ChecksumIsTheComplementOfTheUnsignedSum) {
    // An empty sum of 0 complements to 0xFFFF.
    EXPECT_EQ(byteSums("").checksum(), 0xFFFF);
    const ByteSums abc = byteSums("abc");
    EXPECT_EQ(abc.unsignedSum, 294U);
    EXPECT_EQ(abc.signedSum, 294);
    // 97 + 98 + 99 = 294 = 0x0126, and its 16-bit complement is 0xFED9.
    EXPECT_EQ(abc.checksum(), 0xFED9);
    const ByteSums high = byteSums("\x80\xff");
    EXPECT_EQ(high.unsignedSum, 383U);
    // As unsigned bytes 0x80 + 0xFF = 128 + 255 = 383. As signed bytes they are -128 + -1 = -129.
    EXPECT_EQ(high.signedSum, -129);
}

TEST(ColorTableNames, AllButTheFirmwareFileFromThreeNamesOn) {
    EXPECT_EQ(colorTableNames({}), QStringList());
    EXPECT_EQ(colorTableNames({"A.fw"}), QStringList());
    EXPECT_EQ(colorTableNames({"A.fw", "B.cwd"}), QStringList());
    EXPECT_EQ(colorTableNames({"A.fw", "B.cwd", "C.cwd"}), (QStringList{"B.cwd", "C.cwd"}));
}

TEST(ResourceNames, SplitAtTheLastPoint) {
    using Split = std::pair<QString, QString>;
    EXPECT_EQ(splitResourceName("MV14 01.61.fw"), Split("MV14 01.61", "fw"));
    EXPECT_EQ(splitResourceName("MV28_PP_610_0101.cwd"), Split("MV28_PP_610_0101", "cwd"));
    // Without a point the whole name is the base and the extension is empty.
    EXPECT_EQ(splitResourceName("README"), Split("README", ""));
}
