/*
 * Checks the counter resets. Each of A, B and M writes one MNT_WTCOUNTER_CLR frame with the
 * four-byte payload 'C', the letter, CR and NUL. It reads no reply and leaves the interface open,
 * while any other letter writes nothing.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"

namespace {

class CounterReset : public PrinterProtocolFixture {
  protected:
    void SetUp() override {
        PrinterProtocolFixture::SetUp();
        makePrinter(QStringLiteral("MV-KR5"));
    }
};

const QByteArray kClearHeader = "\x1BPMNT_WTCOUNTER_CLR     00000004";

}  // namespace

TEST_F(CounterReset, SendsTheLetterAndReadsNoReply) {
    const std::pair<void (TBUSBPrinterTVK::*)(), char> rows[] = {
        {&TBUSBPrinterTVK::resetCounterA, 'A'},
        {&TBUSBPrinterTVK::resetCounterB, 'B'},
        {&TBUSBPrinterTVK::resetCounterM, 'M'}};
    for (const auto& [reset, letter] : rows) {
        // Cleared before each row, so the frames checked belong to that row alone.
        script->clearFrames();
        (printer.get()->*reset)();
        settle();
        const auto frames = script->frames();
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0], kClearHeader + 'C' + letter + QByteArray("\x0D\x00", 2));
    }
    // Only the last row's frame, for M, remains, and its payload is checked again as raw bytes.
    EXPECT_EQ(script->frames()[0].mid(32), QByteArray("\x43\x4D\x0D\x00", 4));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("reading backchannel")).isEmpty());
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateOpen);
}

TEST_F(CounterReset, OtherLettersSendNothing) {
    // Matching is case-sensitive: lowercase a and m are refused, as are C and a digit.
    for (const QChar letter : {QChar(u'C'), QChar(u'a'), QChar(u'm'), QChar(u'1')}) {
        printer->resetCounter(letter);
    }
    settle();
    EXPECT_EQ(script->frameCount(), 0);
}
