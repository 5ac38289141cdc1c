/*
 * Checks how sendPrinterCommand builds and writes a command frame and sends it as one bulk write.
 * The frame is ESC 'P', a command name padded to 22 characters, an eight-digit payload length, and
 * then the payload. The tests cover the log lines and hex dump written for a frame. They also
 * cover the reports for a code without a name, an oversized payload and a failed write. The last
 * test covers the gate that decides, from who owns the printer's update, whether a frame may be
 * written at all. Each send runs with the interface open through the fixture, and the frames the
 * script recorded are read back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "OtherLockHolder.h"
#include "PrinterProtocolFixture.h"
#include "support/CodeNames.h"
#include "support/KOVRIN_Log.h"

using platform::usb::kIOReturnNotResponding;

namespace {

class CommandFrameWrite : public PrinterProtocolFixture {
  protected:
    void SetUp() override {
        PrinterProtocolFixture::SetUp();
        // Every test here uses the same model; the gate test below also makes a fresh printer for
        // each of its cases.
        makePrinter(QStringLiteral("MV-KR5"));
    }

    void send(PrinterCommandCode code, const QByteArray& payload = {}) {
        // The send runs with the interface open, as its callers run it.
        onOpenInterface([&] { printer->sendPrinterCommand(code, payload); });
    }
};

// The blank length field of a frame without a payload.
const QByteArray kBlanks8(8, ' ');

}  // namespace

TEST_F(CommandFrameWrite, EachFrameIsOneBulkWrite) {
    send(kCmdStatus);
    // A four-byte payload ending in CR and NUL; the explicit size keeps the NUL, which a C string
    // would cut off.
    send(kCmdMntClearCounter, QByteArray("CA\r\0", 4));
    const auto frames = script->frames();
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0], "\x1BPSTATUS" + QByteArray(16, ' ') + kBlanks8);
    // 17 name characters plus 5 spaces fill the 22-character field, the length field holds
    // 00000004, and the payload follows directly.
    EXPECT_EQ(frames[1], "\x1BPMNT_WTCOUNTER_CLR     00000004" + QByteArray("CA\r\0", 4));
    EXPECT_TRUE(log.contains("sending printer command STATUS with payload size 0"));
    EXPECT_TRUE(log.contains("sending printer command MNT_WTCOUNTER_CLR with payload size 4"));
    EXPECT_TRUE(printer->errors().isEmpty());
}

TEST_F(CommandFrameWrite, FirmwareImageIsWrittenOnceAndDumpedOnlyTo64Bytes) {
    KOVRIN_Log::resetForTesting();
    const QByteArray image(1'048'576, 'S');
    // The image command is refused unless this program holds the printer's update, so the update
    // is taken first.
    takeUpdate();
    send(kCmdFwFlashProgram, image);
    const auto frames = script->frames();
    ASSERT_EQ(frames.size(), 1U);
    // 32 header bytes plus 1,048,576 image bytes, still written as one frame.
    EXPECT_EQ(frames[0].size(), 1'048'608);
    EXPECT_EQ(frames[0].mid(24, 8), "01048576");
    const QString dump = KOVRIN_Log::pendingBufferForTesting().value_or(QString());
    // The dump starts with the header at offset 0 and shows image bytes in the row at offset 0x30.
    // No row at 0x40 means it stops after 64 bytes.
    EXPECT_TRUE(dump.contains(QStringLiteral(" 00000000  1b 50 46 57 5f 55 50 44 ")));
    EXPECT_TRUE(dump.contains(QStringLiteral(" 00000030  53 53 53 53")));
    EXPECT_FALSE(dump.contains(QStringLiteral(" 00000040  ")));
}

TEST_F(CommandFrameWrite, CodeWithoutCommandStringIsReportedAndStillWritten) {
    // Code 3 has no command string, so the name field stays blank and the payload is dropped. The
    // log reports size 0, and the frame is ESC 'P' followed by 30 spaces.
    send(static_cast<PrinterCommandCode>(3), "ignored");
    const auto frames = script->frames();
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_EQ(frames[0], "\x1BP" + QByteArray(30, ' '));
    EXPECT_EQ(printer->errors(), QStringList{"Internal error L486 (0)"});
    EXPECT_TRUE(log.contains("sending printer command (null) with payload size 0"));
}

TEST_F(CommandFrameWrite, PayloadTooLargeForTheLengthFieldWritesNothing) {
    // Refused before it is read, so its contents may stay unset.
    takeUpdate();
    // 100,000,000 needs nine digits and the length field holds eight, so nothing is written and an
    // internal error is reported.
    send(kCmdFwFlashProgram, QByteArray(100'000'000, Qt::Uninitialized));
    EXPECT_EQ(script->frameCount(), 0);
    EXPECT_EQ(printer->errors(), QStringList{"Internal error L494 (0)"});
    EXPECT_TRUE(
        log.contains("refusing printer command FW_UPDFLASH_PROGRAM: a payload of 100000000 bytes "
                     "does not fit the length field"));
}

TEST_F(CommandFrameWrite, FailedWriteIsLoggedWithItsCodeAndReported) {
    // Only the next bulk-out transfer fails, and the printer's write status keeps that code.
    device->failNext(sim::TransferKind::bulkOut, kIOReturnNotResponding);
    send(kCmdStatus);
    EXPECT_EQ(printer->writeStatus(), kIOReturnNotResponding);
    // The log line names the write method, then the code in hex, then its name from ioReturnName.
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: writeToInterfaceWithData: [e00002ed] (%1)")
                                 .arg(QString::fromUtf8(ioReturnName(kIOReturnNotResponding)))));
    EXPECT_EQ(printer->errors(), QStringList{"Communication error (0)"});
}

// One check before every frame: the update's writes go only to a printer
// whose update this program owns, the user's changes only to one no update
// holds (here or in another program), and reading is always allowed.
TEST_F(CommandFrameWrite, EveryChangeOfThePrinterPassesOneGate) {
    // anotherRun: this program's update, run by another device object of
    // the printer (one made after this one, as at a return).
    enum class Owner { nobody, thisUpdate, anotherRun, anotherProgram };
    // One row per case: the command and its payload, who owns the printer's update before the
    // send, and whether a frame must come out.
    struct Case {
        const char* what;
        PrinterCommandCode code;
        QByteArray payload;
        Owner owner;
        bool sent;
    } const cases[] = {
        {"the image without an update", kCmdFwFlashProgram, "S0", Owner::nobody, false},
        {"the rewrite without an update", kCmdFwFlashRewrite, {}, Owner::nobody, false},
        {"a table clear without an update", kCmdTblClear, {}, Owner::nobody, false},
        {"the image in this program's update", kCmdFwFlashProgram, "S0", Owner::thisUpdate, true},
        {"the image in another program's update", kCmdFwFlashProgram, "S0", Owner::anotherProgram,
         false},
        {"the image from an object of an earlier run", kCmdFwFlashProgram, "S0", Owner::anotherRun,
         false},
        {"a table clear from an object of an earlier run",
         kCmdTblClear,
         {},
         Owner::anotherRun,
         false},
        {"a counter reset of a free printer", kCmdMntClearCounter, QByteArray("CA\r\0", 4),
         Owner::nobody, true},
        {"a counter reset during this program's update", kCmdMntClearCounter,
         QByteArray("CA\r\0", 4), Owner::thisUpdate, false},
        {"the USB serial switch during another program's update", kCmdMntWriteUsbISerial,
         QByteArray("1", 1), Owner::anotherProgram, false},
        {"a status query during another program's update",
         kCmdStatus,
         {},
         Owner::anotherProgram,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh printer per case, so no state carries from one case into the next.
        makePrinter(QStringLiteral("MV-KR5"));
        // The update record for this printer's USB key, through which the cases set up ownership
        // and end it again.
        const auto update = PrinterUpdate::of(printer->keyUSBdevice());
        std::optional<OtherLockHolder> other;
        if (c.owner == Owner::thisUpdate) {
            takeUpdate();
        } else if (c.owner == Owner::anotherRun) {
            // Taking the update on the record directly, not through this printer, makes it belong
            // to a run other than this object's.
            ASSERT_NE(update->take().run, PrinterUpdate::kNoRun);
        } else if (c.owner == Owner::anotherProgram) {
            // Another process, id 4242 here, holds the lock file named after the printer's key;
            // held() must confirm this before the send.
            other.emplace(QStringLiteral("key-%1.lock").arg(printer->keyUSBdevice()), 4242);
            ASSERT_TRUE(other->held());
        }
        send(c.code, c.payload);
        EXPECT_EQ(script->frameCount(), c.sent ? 1 : 0);
        const QStringList refusals =
            log.lines().filter(QStringLiteral("not sending printer command"));
        // A refused send leaves exactly one refusal line in the log, and a sent one leaves none.
        EXPECT_EQ(refusals.size(), c.sent ? 0 : 1) << refusals.join('|').toStdString();
        if (c.owner == Owner::anotherProgram && !c.sent) {
            EXPECT_TRUE(refusals.join('|').contains(QStringLiteral("Process 4242 is updating it")));
        }
        if (c.owner == Owner::anotherRun) {
            EXPECT_TRUE(refusals.join('|').contains(QStringLiteral("being updated")))
                << refusals.join('|').toStdString();
        }
        // Ends whatever update is open, by any run; the other lock holder goes out of scope at the
        // end of the iteration, so the next case starts with a free printer.
        update->end(PrinterUpdate::kAnyRun, {});
        releasePrinter();
    }
}
