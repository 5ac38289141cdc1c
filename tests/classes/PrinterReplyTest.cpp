/*
 * Checks how the printer reads a reply on its backchannel from a simulated MV-KR5, and how it asks
 * for and publishes its status. Each reply begins with an eight-character decimal length, which is
 * read on its own, and then the data is read. The table cases and the single tests queue the
 * device's transfers first and then read them through `onOpenInterface`, so every read runs on the
 * command queue. They check the bytes given back, the read status that is kept, and the
 * backchannel log lines. The status tests instead script the printer side's answer to "STATUS" and
 * then watch the completion, the published text and the frames that were sent.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"
#include "support/CodeNames.h"

using platform::usb::kIOUSBTransactionTimeout;

namespace {

class PrinterReply : public PrinterProtocolFixture {
  protected:
    void SetUp() override {
        PrinterProtocolFixture::SetUp();
        makePrinter(QStringLiteral("MV-KR5"));
    }

    std::optional<QByteArray> readReply() {
        // This starts as a value no case expects, so a block that never ran fails the comparison
        // instead of matching `std::nullopt`.
        std::optional<QByteArray> reply = QByteArray("unset");
        onOpenInterface([&] { reply = printer->printerReply(); });
        return reply;
    }

    // The printer's own description, which every backchannel log line ends with.
    QString described() const { return QString::fromUtf8(printer->descriptionUTF8()); }
};

struct ReplyCase {
    const char* name;
    // The device's transfers.
    std::vector<QByteArray> sent;
    // `std::nullopt` where the read must fail. Otherwise these are the exact bytes, padding
    // included.
    std::optional<QByteArray> reply;
};

class ReplyEdges : public PrinterReply, public ::testing::WithParamInterface<ReplyCase> {};

}  // namespace

TEST_P(ReplyEdges, GiveTheirReplyValue) {
    const ReplyCase& row = GetParam();
    for (const QByteArray& transfer : row.sent) {
        device->sendToHost(transfer);
    }
    // Per the table, a short reply without a return comes back padded with NULs to 256 bytes
    // ("abc" gives 3 + 253). A longer one gets a single NUL appended (300 gives 301). A trailing
    // return becomes the ending NUL ("00000\r" gives 6 bytes).
    EXPECT_EQ(readReply(), row.reply);
    // The eight length characters are what the first read asks for, in every case.
    EXPECT_TRUE(
        log.contains(QStringLiteral("reading backchannel for 8 bytes on %1").arg(described())));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ReplyEdges,
    ::testing::Values(
        ReplyCase{"Status", {"00000006", "00000\r"}, QByteArray("00000\0", 6)},
        ReplyCase{"ThreeBytesNoReturn", {"00000003", "abc"}, "abc" + QByteArray(253, '\0')},
        ReplyCase{"ThreeHundredNoReturn",
                  {"00000300", QByteArray(300, 'x')},
                  QByteArray(300, 'x') + '\0'},
        ReplyCase{
            "LargestAccepted", {"00004096", QByteArray(4096, 'y')}, QByteArray(4096, 'y') + '\0'},
        // Nothing is read for a zero length: the reply is an empty text.
        ReplyCase{"ZeroLength", {"00000000"}, QByteArray(256, '\0')},
        ReplyCase{"LengthWithoutDigits", {"abcdefgh"}, QByteArray(256, '\0')},
        ReplyCase{"NegativeLength", {"-0000001"}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(PrinterReply, LengthAboveTheLimitIsRefused) {
    device->sendToHost("00004097");
    device->sendToHost(QByteArray(4097, 'z'));
    // 4097 is one byte above the largest accepted length, so no data is taken and the error hook
    // records the refusal with code 0.
    EXPECT_EQ(readReply(), std::nullopt);
    EXPECT_EQ(printer->errors(), QStringList{"Internal error L2111 (0)"});
}

TEST_F(PrinterReply, ReplyInOneTransferOverrunsTheLengthRead) {
    // Header and data arrive as one 14-byte transfer, which is more than the 8-byte length read
    // asks for.
    device->sendToHost("0000000600000\r");
    EXPECT_EQ(readReply(), std::nullopt);
    EXPECT_EQ(printer->readStatus(), platform::usb::kIOReturnOverrun);
    EXPECT_TRUE(log.contains(
        QStringLiteral("bad read (%1) on backchannel of %2")
            .arg(QString::fromUtf8(ioReturnName(platform::usb::kIOReturnOverrun)), described())));
}

TEST_F(PrinterReply, TimedOutReadGivesNoReplyAndKeepsItsCode) {
    // Nothing was sent, so the length read waits until the transaction times out.
    EXPECT_EQ(readReply(), std::nullopt);
    EXPECT_EQ(printer->readStatus(), kIOUSBTransactionTimeout);
    // When nothing arrived, the log line reports 0 bytes.
    EXPECT_TRUE(
        log.contains(QStringLiteral("reading backchannel for 0 bytes on %1").arg(described())));
    EXPECT_TRUE(log.contains(
        QStringLiteral("bad read (%1) on backchannel of %2")
            .arg(QString::fromUtf8(ioReturnName(kIOUSBTransactionTimeout)), described())));
}

TEST_F(PrinterReply, DataThatNeverComesGivesNoReply) {
    // The length promises 6 bytes, but no data transfer follows, so the second read times out.
    device->sendToHost("00000006");
    EXPECT_EQ(readReply(), std::nullopt);
    EXPECT_EQ(printer->readStatus(), kIOUSBTransactionTimeout);
}

// ---- Status ----

TEST_F(PrinterReply, StatusIsPublishedAsTextAndHandedOnRaw) {
    const std::pair<QByteArray, QString> rows[] = {
        {"00000", "Idle"}, {"FU00001", "Firmware Update Mode"}, {"01100", "Paper End"}};
    for (const auto& [code, text] : rows) {
        // The completion gets the raw code unchanged, while `printerStatus()` maps it to the text
        // in the same row.
        script->answer("STATUS", code);
        std::optional<QString> received;
        printer->getPrinterStatus([&](const QString& status) { received = status; });
        ASSERT_TRUE(waitFor([&] { return received.has_value(); }));
        EXPECT_EQ(received, QString::fromLatin1(code));
        EXPECT_EQ(printer->printerStatus(), text);
    }
}

TEST_F(PrinterReply, EmptyStatusReplyIsAskedAgainLaterWithoutHoldingUpTheMainQueue) {
    // A silenced command produces an empty reply, and that empty reply triggers the retry.
    script->silence("STATUS");
    const QString retryLine =
        QStringLiteral("Received a null printer status reply ... will try again later");
    int completions = 0;
    QString received;
    printer->getPrinterStatus([&](const QString& status) {
        ++completions;
        received = status;
    });
    ASSERT_TRUE(waitFor([&] { return log.contains(retryLine); }));
    // This answer is set before the retry fires, so the retry gets "01000".
    script->answer("STATUS", "01000");
    // The retry waits on a timer, so work posted now runs before it.
    qsizetype framesWhenMainRan = -1;
    platform::DispatchQueue::main()->async([&] { framesWhenMainRan = script->frameCount(); });
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    // Only the first "STATUS" frame had gone out when the main queue ran the posted block. The
    // pending retry did not hold up the main queue.
    EXPECT_EQ(framesWhenMainRan, 1);
    EXPECT_EQ(script->commands(), (QStringList{"STATUS", "STATUS"}));
    EXPECT_EQ(received, "01000");
    // "01000" is published as "Cover Open".
    EXPECT_EQ(printer->printerStatus(), "Cover Open");
}

TEST_F(PrinterReply, RetriesStopWhenNobodyHoldsThePrinter) {
    script->silence("STATUS");
    printer->updatePrinterStatus();
    // After the first frame has gone out, the retry is waiting on its timer.
    ASSERT_TRUE(waitFor([&] { return script->frameCount() == 1; }));
    drain(*printer);
    drainMainQueue();
    const std::weak_ptr<RecordingPrinter> weak = printer;
    printer.reset();
    // The printer is destroyed even with a retry pending, so that pending retry keeps no strong
    // reference to it.
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}
