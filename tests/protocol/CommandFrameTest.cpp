/*
 * Tests commandFrame, which turns a command code and payload into frame bytes, together with the
 * code table and length rule behind it. Each expected frame is kStart, a 6-byte command field, a
 * 16-byte blank-padded sub-command field and an 8-byte decimal length field, then the declared
 * payload. The length field is left blank when nothing is declared. declaredPayloadLength decides
 * per code whether the payload is ignored, fixed at 4 or 8 bytes, or taken whole, and commandFrame
 * cuts or zero-fills to match. Unknown codes give a blank header, and a payload too long for the
 * length field is refused.
 */
#include <gtest/gtest.h>

#include "protocol/CommandFrame.h"

using namespace protocol;

namespace {

// Blanks pad the text fields of a header, and zeros fill a fixed-length payload that came up
// short.
QByteArray blanks(qsizetype count) {
    return QByteArray(count, ' ');
}

QByteArray zeros(qsizetype count) {
    return QByteArray(count, '\0');
}

// The two bytes that open every frame; each expected frame below is built on them.
const QByteArray kStart(
    "\x1B"
    "P");

struct FrameCase {
    const char* name;
    std::uint32_t code;
    QByteArray payload;
    QByteArray expected;
};

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

}  // namespace

// The failure message prints the frame as spaced hex, so the first differing byte can be found by
// eye.
TEST_P(CommandFrames, AreBuiltByteForByte) {
    const FrameCase& row = GetParam();
    const auto frame = commandFrame(row.code, row.payload);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->bytes, row.expected) << frame->bytes.toHex(' ').toStdString();
    // declaredLength is what follows the 32-byte header. For CounterClearWithPayload, 2 + 6 + 16 +
    // 8 + 4 = 36 bytes, and 36 - 32 = 4.
    EXPECT_EQ(frame->declaredLength, row.expected.size() - kFrameHeaderSize);
}

// The lambda at the end turns each row's name into its test name, so the names must stay unique
// and be made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Edges, CommandFrames,
    ::testing::Values(
        FrameCase{"Status", kCmdStatus, {}, kStart + "STATUS" + blanks(16) + blanks(8)},
        FrameCase{"FirmwareVersion",
                  kCmdInfoFirmwareVersion,
                  {},
                  kStart + "INFO  " + "FVER" + blanks(12) + blanks(8)},
        FrameCase{"CounterClearWithPayload", kCmdMntClearCounter, QByteArray("CA\r\0", 4),
                  kStart + "MNT_WT" + "COUNTER_CLR" + blanks(5) + "00000004" +
                      QByteArray("\x43\x41\x0D\x00", 4)},
        FrameCase{"VersionQueryWithMediaPayload", kCmdTblReadVersion300, "0001",
                  kStart + "TBL_RD" + "CWD300_Version" + blanks(2) + "00000004" + "0001"},
        FrameCase{"VersionQueryWithoutPayload",
                  kCmdTblReadVersion300,
                  {},
                  kStart + "TBL_RD" + "CWD300_Version" + blanks(2) + blanks(8)},
        FrameCase{"ZeroLengthCodeIgnoresPayload", kCmdInfoSerialNumber, "ignored",
                  kStart + "INFO  " + "SERIAL_NUMBER" + blanks(3) + blanks(8)},
        FrameCase{"ExactlyEightCodeWithShortPayloadLeavesZeros", kCmdImageMulticut, "12345",
                  kStart + "IMAGE " + "MULTICUT" + blanks(8) + "00000008" + zeros(8)},
        FrameCase{"ExactlyEightCodeWithEightBytes", kCmdImageMulticut, "12345678",
                  kStart + "IMAGE " + "MULTICUT" + blanks(8) + "00000008" + "12345678"},
        FrameCase{"FixedEightNeverCopiesPastTheFrame", kCmdMntSetCounterP, "1234567890",
                  kStart + "MNT_WT" + "COUNTERP_SET" + blanks(4) + "00000008" + "12345678"},
        FrameCase{"FixedFourWithShortPayloadLeavesZeros", kCmdMntWriteUsbISerial, "01",
                  kStart + "MNT_WT" + "USB_ISERI_SET" + blanks(3) + "00000004" + "01" + zeros(2)},
        FrameCase{"FixedFourWithLongPayloadIsCut", kCmdMntClearCounter, "CMxxxx",
                  kStart + "MNT_WT" + "COUNTER_CLR" + blanks(5) + "00000004" + "CMxx"},
        FrameCase{"CodeWithoutCommandString", 3, "payload", kStart + blanks(30)},
        FrameCase{"CodeAboveTheTable", 44, "payload", kStart + blanks(30)},
        FrameCase{"CommandWithoutSubCommand",
                  kCmdTblClear,
                  {},
                  kStart + "TBL_CL" + blanks(16) + blanks(8)}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(CommandFrame, FirmwareImageGoesOutWholeButOnlyItsStartIsDumped) {
    // A 1 MiB image, large enough that the frame is far longer than the 64 bytes dumpedBytes
    // returns.
    QByteArray image(1'048'576, '\0');
    for (qsizetype index = 0; index < image.size(); ++index) {
        // Using index % 251 gives neighbouring bytes different values, so a shifted or truncated
        // copy would not compare equal.
        image[index] = static_cast<char>(index % 251);
    }
    const auto frame = commandFrame(kCmdFwFlashProgram, image);
    ASSERT_TRUE(frame);
    // The frame is the image plus the 32-byte header: 1'048'576 + 32 = 1'048'608.
    EXPECT_EQ(frame->bytes.size(), 1'048'608);
    EXPECT_EQ(frame->bytes.mid(2, 30),
              "FW_UPD" + QByteArray("FLASH_PROGRAM") + blanks(3) + "01048576");
    EXPECT_EQ(frame->bytes.mid(kFrameHeaderSize), image);
    // dumpedBytes stops at 64 bytes, which here is the header followed by the first 32 image
    // bytes.
    EXPECT_EQ(frame->dumpedBytes(), frame->bytes.left(64));
}

TEST(CommandFrame, ShortFrameIsDumpedWhole) {
    const auto frame = commandFrame(kCmdMntClearCounter, QByteArray("CB\r\0", 4));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dumpedBytes(), frame->bytes);
}

TEST(CommandFrame, PayloadTooLargeForTheLengthFieldIsRefused) {
    // Never read when refused, so its contents may stay unset.
    const QByteArray payload(100'000'000, Qt::Uninitialized);
    // 100'000'000 has nine digits and cannot fit the eight-digit decimal length field, so no frame
    // is built. The next check shows the largest declarable size itself is still declared as it
    // is.
    EXPECT_FALSE(commandFrame(kCmdFwFlashProgram, payload));
    EXPECT_EQ(declaredPayloadLength(kCmdFwFlashProgram, kLargestDeclarablePayload),
              kLargestDeclarablePayload);
}

TEST(CommandFrame, DeclaredLengthFollowsTheCodesRule) {
    struct Row {
        std::uint32_t code;
        qsizetype payloadSize;
        qsizetype declared;
    };
    // Codes fall into four groups. Ignored-size codes declare 0 whatever the payload. Fixed codes
    // declare 8 or 4 even for an empty payload. Data codes declare the payload's own size. Read
    // codes and unknown codes such as 18 and 4000 declare 0.
    const Row rows[] = {
        {kCmdStatus, 10, 0},
        {kCmdInfoMedia, 4, 0},
        {kCmdImageMulticut, 0, 8},
        {kCmdCntrlOvercoat, 3, 8},
        {kCmdCntrlCutter, 20, 8},
        {kCmdMntSetCounterP, 0, 8},
        {kCmdMntClearCounter, 0, 4},
        {kCmdMntWriteUsbISerial, 9, 4},
        {kCmdImageYPlane, 7, 7},
        {kCmdImageMPlane, 0, 0},
        {kCmdImageCPlane, 1, 1},
        {kCmdTblWriteColorData, 300, 300},
        {kCmdTblWriteVersion, 5, 5},
        {kCmdTblReadChecksum620, 4, 4},
        {kCmdFwFlashProgram, 64, 64},
        {kCmdMntReadUsbISerial, 4, 0},
        {18, 4, 0},
        {4000, 4, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(declaredPayloadLength(row.code, row.payloadSize), row.declared)
            << "code " << row.code;
    }
}

// Each text is the command field run straight into the sub-command field with the padding dropped,
// while "INFO  FVER" keeps the blanks inside the 6-byte command field.
TEST(CommandTable, NamesEveryCommandAndNothingElse) {
    const std::pair<std::uint32_t, const char*> named[] = {
        {0, "STATUS"},
        {1, "INFO  FVER"},
        {2, "INFO  SERIAL_NUMBER"},
        {4, "INFO  MEDIA"},
        {7, "INFO  FREE_PBUFFER"},
        {8, "INFO  MQTY"},
        {11, "IMAGE MULTICUT"},
        {12, "CNTRL OVERCOAT"},
        {13, "IMAGE YPLANE"},
        {14, "IMAGE MPLANE"},
        {15, "IMAGE CPLANE"},
        {16, "CNTRL CUTTER"},
        {17, "CNTRL START"},
        {19, "TBL_CL"},
        {20, "TBL_WTCTRLD_UPDATE_CW"},
        {21, "TBL_RDVersion"},
        {22, "TBL_WTVersion"},
        {23, "MNT_RDCTRLD_CHKSUM"},
        {24, "TBL_RDCWD300_Version"},
        {25, "TBL_RDCWD600_Version"},
        {26, "TBL_RDCWD610_Version"},
        {27, "TBL_RDCWD620_Version"},
        {28, "TBL_RDCWD300_Checksum"},
        {29, "TBL_RDCWD600_Checksum"},
        {30, "TBL_RDCWD610_Checksum"},
        {31, "TBL_RDCWD620_Checksum"},
        {32, "MNT_RDCOUNTER_LIFE"},
        {33, "MNT_RDCOUNTER_A"},
        {34, "MNT_RDCOUNTER_B"},
        {35, "MNT_WTCOUNTER_CLR"},
        {36, "MNT_RDCOUNTER_P"},
        {37, "MNT_WTCOUNTERP_SET"},
        {38, "MNT_RDCOUNTER_MATTE"},
        {39, "MNT_RDCOUNTER_M"},
        {40, "FW_UPDFLASH_REWRITE"},
        {41, "FW_UPDFLASH_PROGRAM"},
        {42, "MNT_WTUSB_ISERI_SET"},
        {43, "MNT_RDUSB_ISERI_SET"},
    };
    for (const auto& [code, text] : named) {
        EXPECT_EQ(stringForCommandCode(code), QString::fromLatin1(text)) << "code " << code;
    }
    // Gaps in the numbering, the first value past 43 and the largest uint32 all give no text at
    // all.
    for (const std::uint32_t code : {3u, 5u, 6u, 9u, 10u, 18u, 44u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(stringForCommandCode(code)) << "code " << code;
    }
}
