/*
 * Drives the simulated printer's frame reader through the fixture's exchange, which feeds bytes as
 * one host transfer and returns the transfers the printer answers with. A header is an escape and
 * "P", a six-character name, a sixteen-character sub-command and an eight-character length field,
 * 32 bytes in all, and that many payload bytes follow. The tests check that frames are assembled
 * across and within transfers, and that bytes outside any frame go to discardedBytes. A reset, or
 * a silence of kFrameTimeout, drops a half-read frame, and every frame read is kept in
 * receivedFrames.
 */
#include <gtest/gtest.h>

#include "SimulatedPrinterFixture.h"

using namespace simtest;
using sim::PrinterCommand;

namespace {

const QByteArray kStatus = frame("STATUS", "                ", "        ");
const QByteArray kFirmwareVersion = frame("INFO  ", "FVER            ", "        ");
// The clear-counter frame is 36 bytes: the 32-byte header with length "00000004" and the four
// payload bytes "CM\r\0". bytesOf keeps the trailing NUL. The frame gets no answer.
const QByteArray kClearCounterM =
    frame("MNT_WT", "COUNTER_CLR     ", "00000004", bytesOf("CM\r\0", 4));
// Each answer is two transfers: the text's length in eight digits, then the text ending in a
// carriage return, six bytes here.
const Transfers kStatusReply = {"00000006", "00000\r"};
const Transfers kFirmwareReply = {"00000006", "02.03\r"};

}  // namespace

TEST_F(SimulatedPrinterTest, FrameSplitOverTransfersIsAnsweredWhenComplete) {
    // The 68 bytes are cut at 1, 21, 34 and 54. The third piece ends two bytes into the
    // clear-counter payload, and the fourth finishes that frame at byte 36 and carries 18 bytes of
    // the firmware query. Only the last 14 bytes complete the query.
    const QByteArray frameBytes = kClearCounterM + kFirmwareVersion;
    EXPECT_TRUE(exchange(frameBytes.left(1)).empty());
    EXPECT_TRUE(exchange(frameBytes.mid(1, 20)).empty());
    EXPECT_TRUE(exchange(frameBytes.mid(21, 13)).empty());
    EXPECT_TRUE(exchange(frameBytes.mid(34, 20)).empty());
    // Counter M already reads zero, so the clear-counter frame was acted on as soon as its last
    // byte came, before the query after it was whole.
    EXPECT_EQ(printer->state().counters.at('M'), 0U);
    EXPECT_EQ(exchange(frameBytes.mid(54)), kFirmwareReply);
    EXPECT_TRUE(printer->discardedBytes().isEmpty());
}

TEST_F(SimulatedPrinterTest, FramesInOneTransferAreAnsweredInOrder) {
    Transfers both = kStatusReply;
    both.insert(both.end(), kFirmwareReply.begin(), kFirmwareReply.end());
    // Status is answered, the clear counter adds nothing, and the firmware reply follows, all from
    // one transfer.
    EXPECT_EQ(exchange(kStatus + kClearCounterM + kFirmwareVersion), both);
}

TEST_F(SimulatedPrinterTest, BytesOutsideFramesAreDiscarded) {
    // Junk before a frame, an escape without "P", and a header whose length
    // field is neither digits nor spaces.
    const QByteArray badLength = frame("INFO  ", "FVER            ", "   4    ");
    // The header with the bad length is dropped whole, all 32 bytes, and reading goes on to the
    // status frame after it.
    EXPECT_EQ(exchange("junk\x1B"
                       "Q" +
                       badLength + kStatus),
              kStatusReply);
    EXPECT_EQ(printer->discardedBytes(),
              "junk\x1B"
              "Q" +
                  badLength);
    ASSERT_EQ(printer->receivedFrames().size(), 1U);
    EXPECT_EQ(printer->receivedFrames()[0].raw, kStatus);
}

TEST_F(SimulatedPrinterTest, ResetDropsAFrameInProgress) {
    // Twenty bytes leave the query's header unfinished.
    exchange(kFirmwareVersion.left(20));
    printer->wasReset(host);
    EXPECT_EQ(exchange(kStatus), kStatusReply);
    // Bytes dropped by the reset are not counted as discarded.
    EXPECT_EQ(printer->discardedBytes(), "");
}

// A host that dies half-way through a frame leaves the rest unsent; the
// next host's frames must not be read as that rest.
TEST_F(SimulatedPrinterTest, SilenceInTheMiddleOfAFrameDropsIt) {
    // arrived is how many of the clear-counter frame's 36 bytes come before the silence: 20 stops
    // inside the header, 34 two bytes into the payload.
    struct Case {
        const char* name;
        qsizetype arrived;
        std::chrono::milliseconds silence;
        bool dropped;
    };
    const Case cases[] = {
        {"header cut short", 20, sim::SimulatedPrinter::kFrameTimeout, true},
        {"payload cut short", 34, sim::SimulatedPrinter::kFrameTimeout, true},
        {"a pause shorter than the time-out", 34,
         sim::SimulatedPrinter::kFrameTimeout - std::chrono::milliseconds(1), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh printer and host per case, with counter M set to 7 so a clearing shows.
        useModel("MV-KR5");
        host.clear();
        printer->changeState([](sim::PrinterState& state) { state.counters['M'] = 7; });
        EXPECT_TRUE(exchange(kClearCounterM.left(testCase.arrived)).empty());
        const auto arriving = printer->frameInProgress();
        ASSERT_TRUE(arriving);
        EXPECT_EQ(arriving->received, testCase.arrived);

        host.advance(testCase.silence);
        EXPECT_EQ(printer->frameInProgress().has_value(), !testCase.dropped);
        // The rest comes late: left over from a dropped frame, it is no frame.
        EXPECT_EQ(exchange(kClearCounterM.mid(testCase.arrived) + kStatus), kStatusReply);
        // After a drop, the late 16 or 2 bytes are discarded and only the status frame is read, so
        // M keeps 7 and one frame is recorded. After the shorter pause the remainder completes the
        // frame, clearing M and making two frames.
        EXPECT_EQ(printer->state().counters.at('M'), testCase.dropped ? 7U : 0U);
        EXPECT_EQ(printer->receivedFrames().size(), testCase.dropped ? 1U : 2U);
        EXPECT_FALSE(printer->frameInProgress());
    }
}

TEST_F(SimulatedPrinterTest, LargePayloadArrivesWhole) {
    // The bytes repeat every 251, which does not divide the 16384-byte writes, so a lost, repeated
    // or shifted write would change the payload compared below.
    QByteArray image(1'048'576, '\0');
    for (qsizetype at = 0; at < image.size(); ++at) {
        image[at] = static_cast<char>(at % 251);
    }
    const QByteArray program = frame("FW_UPD", "FLASH_PROGRAM   ", "01048576", image);
    // The 1,048,608 bytes go out in 64 full writes and one of 32.
    for (qsizetype at = 0; at < program.size(); at += 16384) {
        exchange(program.mid(at, 16384));
    }
    // The status answer shows the reader is back at a frame boundary after the long payload.
    EXPECT_EQ(exchange(kStatus), kStatusReply);
    const auto frames = printer->receivedFrames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].command, PrinterCommand::flashProgram);
    EXPECT_EQ(frames[0].payload, image);
}

TEST_F(SimulatedPrinterTest, RecordsEveryFrameInOrder) {
    // An unknown name still becomes a recorded frame, with no command.
    const QByteArray unknown = frame("HELLO ", "WORLD           ", "00000002", "hi");
    const QByteArray mediaQuery = frame("TBL_RD", "CWD300_Version  ", "00000004", "0001");
    exchange(kStatus + unknown);
    exchange(mediaQuery + kClearCounterM);

    const auto frames = printer->receivedFrames();
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0].command, PrinterCommand::status);
    // The name keeps its padding, as "HELLO " shows below, while the sub-command is trimmed and is
    // empty when all spaces.
    EXPECT_EQ(frames[0].name, "STATUS");
    EXPECT_EQ(frames[0].subCommand, "");
    EXPECT_EQ(frames[0].raw, kStatus);
    EXPECT_EQ(frames[1].command, std::nullopt);
    EXPECT_EQ(frames[1].name, "HELLO ");
    EXPECT_EQ(frames[1].subCommand, "WORLD");
    EXPECT_EQ(frames[1].payload, "hi");
    EXPECT_EQ(frames[2].command, PrinterCommand::tableReadVersion300);
    EXPECT_EQ(frames[2].payload, "0001");
    EXPECT_EQ(frames[2].raw, mediaQuery);
    EXPECT_EQ(frames[3].command, PrinterCommand::clearCounter);
    EXPECT_EQ(frames[3].payload, bytesOf("CM\r\0", 4));

    // clearReceivedFrames empties the record, so the next frame is again at index 0.
    printer->clearReceivedFrames();
    exchange(kFirmwareVersion);
    ASSERT_EQ(printer->receivedFrames().size(), 1U);
    EXPECT_EQ(printer->receivedFrames()[0].command, PrinterCommand::infoFirmwareVersion);
}
