/*
 * Checks how injected faults spoil a simulated printer's replies while leaving what its commands
 * do unchanged. setFault marks one command's replies as missing, garbled, oversized, unterminated
 * or timed out, either until cleared or for one reply only. The faults in PrinterState::update
 * stall the reply endpoint, merge a reply into one transfer, or silence the printer after a given
 * command. Exchanges run against the fixture's fake host, whose clock moves only through advance.
 */
#include <gtest/gtest.h>

#include <optional>

#include "SimulatedPrinterFixture.h"

using namespace simtest;
using sim::PrinterCommand;
using sim::ReplyFault;

namespace {

const QByteArray kStatus = frame("STATUS", "                ", "        ");
const QByteArray kFirmwareVersion = frame("INFO  ", "FVER            ", "        ");
const QByteArray kClearCounterA =
    frame("MNT_WT", "COUNTER_CLR     ", "00000004", bytesOf("CA\r\0", 4));
const Transfers kStatusReply = {"00000006", "00000\r"};

}  // namespace

TEST_F(SimulatedPrinterTest, EachFaultSpoilsTheReplyItsWay) {
    struct Case {
        ReplyFault fault;
        Transfers reply;
        // The same fault's next reply, where the first one leaves something behind.
        std::optional<Transfers> again;
    };
    // An oversized reply claims 4097 bytes but sends 6. A timed-out reply sends only its length
    // field, and its data is sent at the start of the next reply, so the second exchange shows the
    // owed "00000\r" before the new length field.
    const Case cases[] = {
        {ReplyFault::noReply, {}, std::nullopt},
        {ReplyFault::garbage,
         {"00000014", bytesOf("\xFF\xFE\x01garbage\x80\x7F?\r", 14)},
         std::nullopt},
        {ReplyFault::oversizedLength, {"00004097", "00000\r"}, std::nullopt},
        {ReplyFault::noCarriageReturn, {"00000005", "00000"}, std::nullopt},
        {ReplyFault::timeOut, {"00000006"}, Transfers{"00000\r", "00000006"}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(static_cast<int>(testCase.fault));
        printer->setFault(PrinterCommand::status, testCase.fault);
        EXPECT_EQ(exchange(kStatus), testCase.reply);
        EXPECT_EQ(exchange(kStatus), testCase.again.value_or(testCase.reply));
    }
    // Clearing the fault leaves the data still owed, which goes out ahead of the next reply.
    printer->clearFault(PrinterCommand::status);
    // The data the last timed-out reply owed, then the reply itself.
    EXPECT_EQ(exchange(kStatus), (Transfers{"00000\r", "00000006", "00000\r"}));
    EXPECT_EQ(exchange(kStatus), kStatusReply);
}

TEST_F(SimulatedPrinterTest, OneShotFaultSpoilsTheNextReplyOnly) {
    printer->setFault(PrinterCommand::status, ReplyFault::noReply,
                      sim::SimulatedPrinter::FaultRepeat::once);
    // A fault on status leaves other commands alone, and once spoils only the first status reply
    // after it is set.
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000006", "02.03\r"}));
    EXPECT_TRUE(exchange(kStatus).empty());
    EXPECT_EQ(exchange(kStatus), kStatusReply);
}

TEST_F(SimulatedPrinterTest, FaultsLeaveTheCommandsEffectAlone) {
    printer->setFault(PrinterCommand::clearCounter, ReplyFault::garbage);
    printer->setFault(PrinterCommand::infoFirmwareVersion, ReplyFault::timeOut);
    // A write has no reply for garbage to spoil, and the clear still zeroes counter A.
    EXPECT_TRUE(exchange(kClearCounterA).empty());
    EXPECT_EQ(printer->state().counters.at('A'), 0U);
    EXPECT_EQ(exchange(kStatus), kStatusReply);

    printer->clearFaults();
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000006", "02.03\r"}));
    EXPECT_EQ(printer->receivedFrames().size(), 3U);
}

// At a fixed place in the stream, so a test of the host's recovery never
// depends on when the data happened to arrive.
TEST_F(SimulatedPrinterTest, TimedOutReplyArrivesAheadOfTheNextReply) {
    printer->setFault(PrinterCommand::status, ReplyFault::timeOut,
                      sim::SimulatedPrinter::FaultRepeat::once);
    EXPECT_EQ(exchange(kStatus), (Transfers{"00000006"}));
    // An hour on the host clock sends nothing more: the owed data waits for the next exchange, not
    // for a timer.
    host.advance(std::chrono::hours(1));
    EXPECT_EQ(host.sent, (Transfers{"00000006"}));
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000\r", "00000006", "02.03\r"}));
}

TEST_F(SimulatedPrinterTest, StallRefusesTheCommandOnceAndHaltsTheReplyEndpoint) {
    printer->changeState([](sim::PrinterState& state) {
        state.update.faults.stallOn = PrinterCommand::infoFirmwareVersion;
    });
    EXPECT_EQ(exchange(kStatus), kStatusReply);
    EXPECT_EQ(host.stalls, 0);
    // stallOn refuses the first firmware query with a stall and no data; the second query gets the
    // normal reply.
    EXPECT_TRUE(exchange(kFirmwareVersion).empty());
    EXPECT_EQ(host.stalls, 1);
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000006", "02.03\r"}));
    EXPECT_EQ(host.stalls, 1);
}

TEST_F(SimulatedPrinterTest, OneTransferFaultJoinsLengthFieldAndData) {
    printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.replyInOneTransfer = true; });
    // The length field and the data arrive joined: "00000006" followed by "00000\r".
    EXPECT_EQ(exchange(kStatus), (Transfers{"0000000600000\r"}));
    EXPECT_TRUE(exchange(kClearCounterA).empty());
}

// What reaches a silent printer is recorded, so a test sees what the host
// sent, but it changes nothing until the faults are taken away.
TEST_F(SimulatedPrinterTest, SilenceTakesItsCommandThenNeitherTakesNorAnswersAnother) {
    printer->changeState([](sim::PrinterState& state) {
        state.counters['A'] = 7;
        state.update.faults.silentAfter = PrinterCommand::status;
    });
    // The status command named by silentAfter is still answered. Every later frame is recorded but
    // neither answered nor applied, so counter A stays 7 until the faults are reset; after that
    // the clear zeroes it.
    EXPECT_EQ(exchange(kStatus), kStatusReply);
    EXPECT_TRUE(exchange(kFirmwareVersion).empty());
    EXPECT_TRUE(exchange(kClearCounterA).empty());
    EXPECT_TRUE(exchange(kStatus).empty());
    EXPECT_EQ(printer->state().counters.at('A'), 7U);
    EXPECT_EQ(printer->receivedFrames().size(), 4U);

    printer->changeState([](sim::PrinterState& state) { state.update.faults = {}; });
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000006", "02.03\r"}));
    EXPECT_TRUE(exchange(kClearCounterA).empty());
    EXPECT_EQ(printer->state().counters.at('A'), 0U);
}
