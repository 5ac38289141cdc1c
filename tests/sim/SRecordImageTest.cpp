/*
 * Checks that readSRecordImage accepts images built by sRecordText, with or without the zero
 * padding and with CR LF or LF line ends, and reports the header text and the count of data bytes.
 * It refuses images damaged in checksum, byte count, hex digits, record order or trailing bytes.
 */
#include <gtest/gtest.h>

#include "SRecordText.h"
#include "sim/printer/SRecordImage.h"

using namespace simtest;

TEST(SRecordImageTest, ReadsHeaderAndProgrammedBytes) {
    const auto image = sim::readSRecordImage(sRecordText("MV-KR5 02.06", firmwareData(40)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->header, "MV-KR5 02.06");
    // The 40 bytes make records of 16, 16 and 8, so the count is of data bytes, not records.
    EXPECT_EQ(image->programmedBytes, 40);
    EXPECT_EQ(sim::firmwareVersionOfHeader(image->header), "02.06");
    EXPECT_EQ(sim::firmwareVersionOfHeader(" MV14  01.61 "), "01.61");
}

TEST(SRecordImageTest, AcceptsLineFeedsAndNoPadding) {
    QByteArray text = sRecordText("MV14 01.61", firmwareData(20));
    while (text.endsWith('\0')) {
        text.chop(1);
    }
    EXPECT_TRUE(sim::readSRecordImage(text));
    EXPECT_TRUE(sim::readSRecordImage(text.replace("\r\n", "\n")));
}

TEST(SRecordImageTest, RefusesDamagedImages) {
    const QByteArray good = sRecordText("MV-KR5 02.06", firmwareData(40));
    const qsizetype secondLine = good.indexOf('\n') + 1;
    const qsizetype lastLine = good.lastIndexOf("S7");
    QByteArray wrongChecksum = good;
    // An S3 line starts with S3, two count digits and eight address digits, so offset 12 is the
    // first data digit. Changing that digit breaks the checksum.
    wrongChecksum[secondLine + 12] = wrongChecksum[secondLine + 12] == 'A' ? 'B' : 'A';
    QByteArray wrongCount = good;
    // Offset 3 is the low digit of the count.
    wrongCount[secondLine + 3] = wrongCount[secondLine + 3] == '5' ? '6' : '5';
    QByteArray notHex = good;
    notHex[secondLine + 14] = 'G';
    const QByteArray cases[] = {
        wrongChecksum,
        wrongCount,
        notHex,
        good.mid(secondLine),                        // no header
        good.left(lastLine),                         // no termination
        good.left(secondLine) + good.mid(lastLine),  // no data
        good.left(lastLine) + good.mid(lastLine) + good.mid(secondLine, lastLine - secondLine),
        good + "S",  // bytes after the zero padding
        QByteArray(64, '\0'),
        QByteArray("S4030000FC\r\n"),
    };
    for (const QByteArray& image : cases) {
        EXPECT_FALSE(sim::readSRecordImage(image)) << image.left(80).toStdString();
    }
}
