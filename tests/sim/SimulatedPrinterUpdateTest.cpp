/*
 * Follows the simulated printer through firmware updates as the host on the bus sees them. The
 * fixture's host records in simulated time each departure from the bus, each return and return
 * elsewhere, and each hold it makes between writes; advance moves time and runAllTimed runs every
 * pending timer. FLASH_REWRITE restarts into the boot loader's update mode. FLASH_PROGRAM is taken
 * only there: it checks the S-record image, programs it and restarts into the image's version, by
 * way of an intermediate image for MV-KR5 below 02.05. Timings, the time scale and faults in the
 * printer state change when and how it comes back.
 */
#include <gtest/gtest.h>

#include <optional>

#include "SRecordText.h"
#include "SimulatedPrinterFixture.h"

using namespace simtest;
using namespace std::chrono_literals;
using sim::PrinterState;

namespace {

const QByteArray kStatus = frame("STATUS", "                ", "        ");
const QByteArray kFirmwareVersion = frame("INFO  ", "FVER            ", "        ");
const QByteArray kLifetimeCounter = frame("MNT_RD", "COUNTER_LIFE    ", "        ");
const QByteArray kFlashRewrite = frame("FW_UPD", "FLASH_REWRITE   ", "        ");
const QByteArray kTableClear = frame("TBL_CL", "                ", "        ");

QByteArray flashProgram(const QByteArray& image) {
    return withPayload("FW_UPD", "FLASH_PROGRAM   ", image);
}

// S-record text whose header names MV-KR5 and the version, with firmwareData(size) as its data.
QByteArray kr5Image(const char* version = "02.06", qsizetype size = 256) {
    return sRecordText(QByteArray("MV-KR5 ") + version, firmwareData(size));
}

// The printer's restarts with round, known durations.
void useKnownTimings(PrinterState& state) {
    // With these a restart leaves after 100 ms, plus 500 ms and 4000 ms per MiB when programming,
    // and comes back 1000 ms later. An intermediate image runs 700 ms before its own restart.
    state.update.timings.leaveDelay = 100ms;
    state.update.timings.restart = 1000ms;
    state.update.timings.programmingBase = 500ms;
    state.update.timings.programmingPerMiB = 4000ms;
    state.update.timings.intermediateRun = 700ms;
}

}  // namespace

struct SimulatedPrinterUpdateTest : SimulatedPrinterTest {
    // Every test starts with the known timings; tests that make a new printer apply them again.
    SimulatedPrinterUpdateTest() { printer->changeState(useKnownTimings); }

    void inUpdateMode() {
        printer->changeState([](PrinterState& state) { state.updateMode = true; });
    }
    // The answer's text without its carriage return; empty without one.
    QByteArray answer(const QByteArray& query) {
        const Transfers reply = exchange(query);
        return reply.size() == 2 ? reply[1].chopped(1) : QByteArray();
    }
};

TEST_F(SimulatedPrinterUpdateTest, FlashRewriteRestartsInUpdateMode) {
    EXPECT_TRUE(exchange(kFlashRewrite).empty());
    // 99 ms is one short of the leaving delay.
    host.advance(99ms);
    EXPECT_TRUE(host.onBus);
    host.advance(1ms);
    EXPECT_EQ(host.departures, (std::vector{100ms}));
    host.runAllTimed();
    // Back at 100 + 1000 ms.
    EXPECT_EQ(host.returns, (std::vector{1100ms}));
    EXPECT_EQ(host.returnsElsewhere, 0);

    EXPECT_EQ(answer(kStatus), "FU00001");
    EXPECT_EQ(answer(kFirmwareVersion), "02.03");
    // The boot loader knows nothing else, and takes no table writes.
    EXPECT_TRUE(exchange(kLifetimeCounter).empty());
    EXPECT_TRUE(exchange(kTableClear).empty());
    // The first colour table keeps its version 1.05 after the ignored clear.
    EXPECT_EQ(printer->state().colourTables.front().version, "1.05");
}

TEST_F(SimulatedPrinterUpdateTest, FlashProgramOutsideUpdateModeIsIgnored) {
    // Outside update mode the program frame is ignored: no departure, and the old version stays.
    exchange(flashProgram(kr5Image()));
    host.runAllTimed();
    EXPECT_TRUE(host.departures.empty());
    EXPECT_EQ(answer(kFirmwareVersion), "02.03");
}

TEST_F(SimulatedPrinterUpdateTest, FlashProgramReturnsRunningTheImagesVersion) {
    useModel("MV14");
    printer->changeState(useKnownTimings);
    inUpdateMode();
    // MV14 goes straight to the new image, leaving and returning once.
    exchange(flashProgram(sRecordText("MV14 01.61", firmwareData(1000))));
    host.runAllTimed();
    EXPECT_EQ(host.departures.size(), 1U);
    EXPECT_EQ(host.returns.size(), 1U);
    EXPECT_EQ(answer(kStatus), "00000");
    EXPECT_EQ(answer(kFirmwareVersion), "01.61");
}

TEST_F(SimulatedPrinterUpdateTest, ProgrammingTakesLongerForALargerImage) {
    struct Case {
        qsizetype imageSize;
        std::chrono::milliseconds departure;
    };
    // Leaving delay, 500 ms, and 4 s per MiB of the frame's payload.
    for (const Case& testCase : {Case{0, 600ms}, Case{1024 * 1024, 4600ms}}) {
        // A new printer per case, so the timings and update mode are set again.
        printer = sim::SimulatedPrinter::ofModel("MV14");
        printer->changeState(useKnownTimings);
        inUpdateMode();
        host.clear();
        QByteArray image = sRecordText("MV14 01.61", firmwareData(16));
        // Padding with NULs brings the payload to imageSize. The S-record text alone is larger
        // than 0, so the first case pads nothing.
        const qsizetype padding = testCase.imageSize - image.size();
        image += QByteArray(std::max<qsizetype>(padding, 0), '\0');
        exchange(flashProgram(image));
        host.runAllTimed();
        ASSERT_EQ(host.departures.size(), 1U);
        // Expected 100 + 500 = 600 ms for the bare image and 100 + 500 + 4000 = 4600 ms for 1 MiB;
        // the 5 ms margin covers the image's own bytes.
        EXPECT_NEAR(static_cast<double>(host.departures[0].count()),
                    static_cast<double>(testCase.departure.count()), 5.0);
        EXPECT_EQ(answer(kFirmwareVersion), "01.61");
    }
}

TEST_F(SimulatedPrinterUpdateTest, BadImageBringsItBackInUpdateModeWithItsOldFirmware) {
    const QByteArray good = kr5Image();
    QByteArray flipped = good;
    // Byte 40 is toggled between '0' and '1', and any other character there becomes '0'.
    flipped[40] = flipped[40] == '0' ? '1' : '0';
    // noHeader drops the first line, unterminated cuts everything from the last "S7", and
    // trailingGarbage appends one byte.
    QByteArray noHeader = good.mid(good.indexOf('\n') + 1);
    QByteArray unterminated = good.left(good.lastIndexOf("S7"));
    QByteArray trailingGarbage = good + "X";
    for (const QByteArray& image :
         {flipped, noHeader, unterminated, trailingGarbage, QByteArray()}) {
        printer = sim::SimulatedPrinter::ofModel("MV-KR5");
        inUpdateMode();
        host.clear();
        exchange(flashProgram(image));
        host.runAllTimed();
        EXPECT_EQ(host.returns.size(), 1U);
        // Each bad image brings the printer back once, still in update mode and running 02.03.
        EXPECT_EQ(answer(kStatus), "FU00001");
        EXPECT_EQ(answer(kFirmwareVersion), "02.03");
    }
}

TEST_F(SimulatedPrinterUpdateTest, KR5BelowTwoPointFiveRunsTheIntermediateImageFirst) {
    inUpdateMode();
    exchange(flashProgram(kr5Image()));
    // Leaving delay, programming (500 ms and a little for the image's size),
    // restart.
    host.advance(100ms + 550ms + 1000ms);
    ASSERT_EQ(host.returns.size(), 1U);
    // At 1650 ms the printer has returned with the intermediate image, which answers a normal
    // status and reports KR5_ALLFWU_2.05.
    EXPECT_EQ(answer(kStatus), "00000");
    EXPECT_EQ(answer(kFirmwareVersion), "KR5_ALLFWU_2.05");

    // The intermediate image runs 700 ms from its return, so 650 ms later it has not left yet. The
    // remaining timers then take it out and back running 02.06.
    host.advance(650ms);
    EXPECT_EQ(host.departures.size(), 1U);
    host.runAllTimed();
    EXPECT_EQ(host.departures.size(), 2U);
    EXPECT_EQ(host.returns.size(), 2U);
    EXPECT_EQ(answer(kFirmwareVersion), "02.06");
}

// The host needs its time to read the intermediate image, however fast the
// printer is made to restart.
TEST_F(SimulatedPrinterUpdateTest, TheTimeScaleLeavesTheIntermediateImagesRunAsItIs) {
    printer->changeState([](PrinterState& state) { state.update.timings.timeScale = 0.01; });
    inUpdateMode();
    exchange(flashProgram(kr5Image()));
    host.runAllTimed();
    ASSERT_EQ(host.returns.size(), 2U);
    ASSERT_EQ(host.departures.size(), 2U);
    // The intermediate run stays 700 ms while the restart is scaled: 1000 × 0.01 = 10 ms.
    EXPECT_EQ(host.departures[1] - host.returns[0], 700ms);
    EXPECT_EQ(host.returns[1] - host.departures[1], 10ms);
}

TEST_F(SimulatedPrinterUpdateTest, KR5GoesStraightToTheNewFirmwareOtherwise) {
    struct Case {
        const char* installed;
        bool intermediateSetting;
    };
    // 02.05 is not below 2.5, a version with a word before it also goes straight, and 02.03 skips
    // the intermediate image when the setting is off.
    for (const Case& testCase :
         {Case{"02.05", true}, Case{"KR5 02.10", true}, Case{"02.03", false}}) {
        // The printer is not remade between cases; each case sets the version, setting and update
        // mode anew.
        printer->changeState([&testCase](PrinterState& state) {
            state.firmwareVersion = testCase.installed;
            state.update.intermediateFirmware = testCase.intermediateSetting;
            state.updateMode = true;
        });
        host.clear();
        exchange(flashProgram(kr5Image()));
        host.runAllTimed();
        EXPECT_EQ(host.returns.size(), 1U) << testCase.installed;
        EXPECT_EQ(answer(kFirmwareVersion), "02.06");
    }
}

TEST_F(SimulatedPrinterUpdateTest, UpdateFaultsChangeHowItComesBack) {
    struct Case {
        const char* name;
        std::function<void(sim::UpdateFaults&)> set;
        std::size_t returns;
        int returnsElsewhere;
        QByteArray status;
        QByteArray firmware;
    };
    // MV14 starts on 01.40 and is given 01.61. The expected answers show which version it returns
    // with and whether it is still in update mode ("FU00001").
    const Case cases[] = {
        {"no return", [](auto& faults) { faults.noReturn = true; }, 0, 0, "", ""},
        {"another location", [](auto& faults) { faults.anotherLocation = true; }, 1, 1, "00000",
         "01.61"},
        {"power loss", [](auto& faults) { faults.powerLoss = true; }, 1, 0, "FU00001", "01.40"},
        {"image refused", [](auto& faults) { faults.imageRefused = true; }, 1, 0, "FU00001",
         "01.40"},
        {"stays in update mode", [](auto& faults) { faults.staysInUpdateMode = true; }, 1, 0,
         "FU00001", "01.61"},
        {"firmware unchanged", [](auto& faults) { faults.firmwareUnchanged = true; }, 1, 0, "00000",
         "01.40"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        useModel("MV14");
        printer->changeState([&testCase](PrinterState& state) {
            useKnownTimings(state);
            testCase.set(state.update.faults);
            state.updateMode = true;
        });
        host.clear();
        exchange(flashProgram(sRecordText("MV14 01.61", firmwareData(64))));
        host.runAllTimed();
        EXPECT_EQ(host.departures.size(), 1U);
        EXPECT_EQ(host.returns.size(), testCase.returns);
        EXPECT_EQ(host.returnsElsewhere, testCase.returnsElsewhere);
        // Without a return nothing can answer, so the queries are checked only when it comes back.
        if (testCase.returns > 0) {
            EXPECT_EQ(answer(kStatus), testCase.status);
            EXPECT_EQ(answer(kFirmwareVersion), testCase.firmware);
        }
    }
}

TEST_F(SimulatedPrinterUpdateTest, PowerLossCutsProgrammingShortAndSlowRestartStaysAway) {
    printer->changeState([](PrinterState& state) {
        state.update.faults.powerLoss = true;
        state.update.faults.slowRestart = 9s;
        state.updateMode = true;
    });
    // 1 MiB of zeros is no S-record image, so the printer returns as after a bad image.
    exchange(flashProgram(QByteArray(1024 * 1024, '\0')));
    host.runAllTimed();
    // A bad image: back after the leaving delay and the slow restart.
    EXPECT_EQ(host.returns, (std::vector{9100ms}));

    // At a time scale of 0.5 the 9 s slow restart becomes 4.5 s.
    printer->changeState([](PrinterState& state) { state.update.timings.timeScale = 0.5; });
    host.clear();
    exchange(flashProgram(kr5Image()));
    host.runAllTimed();
    ASSERT_EQ(host.departures.size(), 1U);
    // Half the programming time, all of it scaled.
    EXPECT_LT(host.departures[0], 50ms + 250ms);
    EXPECT_EQ(host.returns[0] - host.departures[0], 4500ms);
}

TEST_F(SimulatedPrinterUpdateTest, UnplugFaultLeavesTheBusAtThatCommand) {
    printer->changeState([](PrinterState& state) {
        state.update.faults.unplugOn = sim::PrinterCommand::infoFirmwareVersion;
    });
    // Frames other than the fault's command are answered normally.
    EXPECT_EQ(answer(kStatus), "00000");
    // The firmware query unplugs the printer before it answers. The status frame in the same
    // transfer is not read, so only two frames are recorded, and the printer never returns.
    EXPECT_TRUE(exchange(kFirmwareVersion + kStatus).empty());
    EXPECT_FALSE(host.onBus);
    host.runAllTimed();
    EXPECT_TRUE(host.returns.empty());
    EXPECT_EQ(printer->receivedFrames().size(), 2U);
}

TEST_F(SimulatedPrinterUpdateTest, NewerRestartReplacesAPendingOne) {
    exchange(kFlashRewrite);
    host.advance(50ms);
    // The second rewrite, 50 ms later, starts the leaving delay again: the single departure comes
    // at 50 + 100 = 150 ms.
    exchange(kFlashRewrite);
    host.runAllTimed();
    EXPECT_EQ(host.departures, (std::vector{150ms}));
    EXPECT_EQ(host.returns.size(), 1U);
}

// Power cut while programming, on the bus or off it: nothing of the restart
// happens after the cycle, and the boot loader keeps the old firmware.
TEST_F(SimulatedPrinterUpdateTest, PowerCycleDuringARestartLeavesItInUpdateMode) {
    struct Case {
        const char* when;
        std::chrono::milliseconds after;
        std::size_t departuresBefore;
    };
    // At 300 ms programming is still running, before the departure near 600 ms. At 1000 ms the
    // printer is away, due back near 1600 ms.
    for (const Case& testCase : {Case{"programming", 300ms, 0}, Case{"away", 1000ms, 1}}) {
        SCOPED_TRACE(testCase.when);
        printer->changeState([](PrinterState& state) {
            state.firmwareVersion = "02.03";
            state.updateMode = true;
        });
        host.clear();
        exchange(flashProgram(kr5Image()));
        host.advance(testCase.after);
        ASSERT_EQ(host.departures.size(), testCase.departuresBefore);

        // leaveBus, poweredOn and returnToBus act out the power cycle. leaveBus counts one more
        // departure, and the only return is the cycle's.
        host.leaveBus();
        printer->poweredOn(host);
        host.returnToBus();
        host.runAllTimed();
        EXPECT_EQ(host.departures.size(), testCase.departuresBefore + 1);
        EXPECT_EQ(host.returns.size(), 1U);
        EXPECT_EQ(answer(kStatus), "FU00001");
        EXPECT_EQ(answer(kFirmwareVersion), "02.03");
    }
}

TEST_F(SimulatedPrinterUpdateTest, APrinterThatDoesNotReturnRestartsNoMore) {
    printer->changeState([](PrinterState& state) {
        state.firmwareVersion = "02.03";
        state.updateMode = true;
        state.update.faults.noReturn = true;
    });
    exchange(flashProgram(kr5Image()));
    host.runAllTimed();
    // Hung on its way back from programming: the intermediate image's own
    // restart never comes.
    EXPECT_EQ(host.departures.size(), 1U);
    EXPECT_TRUE(host.returns.empty());
}

// The bus waits out each hold before the next bytes, as the gadget does; a
// hold longer than the frame time-out is the printer's own pause, no
// silence of the host's.
TEST_F(SimulatedPrinterUpdateTest, SlowImageHoldsTheHostBackForItsTimeAndIsTakenWhole) {
    struct Case {
        std::optional<std::chrono::seconds> slowImage;
        qsizetype writeSize;
        std::size_t holds;
    };
    // The frame carries an image with 100,000 bytes of firmware data; the 16384-byte case writes
    // it in ceil(size / 16384) pieces.
    const QByteArray program = flashProgram(kr5Image("02.06", 100'000));
    // slowImage is the total hold, writeSize the bytes per write, and holds the expected count:
    // one per write when slowImage is set, none otherwise.
    const Case cases[] = {
        {60s, 16384, static_cast<std::size_t>((program.size() + 16383) / 16384)},
        {3s, program.size(), 1},
        {std::nullopt, 16384, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.writeSize);
        printer->changeState([&testCase](PrinterState& state) {
            state.firmwareVersion = "02.05";
            state.updateMode = true;
            state.update.faults.slowImage = testCase.slowImage;
        });
        host.clear();
        EXPECT_EQ(answer(kStatus), "FU00001");
        for (qsizetype at = 0; at < program.size(); at += testCase.writeSize) {
            exchange(program.mid(at, testCase.writeSize));
            // While the frame is being read, frameInProgress reports the command from its header,
            // the bytes read so far and the frame's full size. After the last write it is empty,
            // so these checks are skipped.
            if (const auto arriving = printer->frameInProgress()) {
                EXPECT_EQ(arriving->command, sim::PrinterCommand::flashProgram);
                EXPECT_EQ(arriving->received, at + testCase.writeSize);
                EXPECT_EQ(arriving->size, program.size());
            }
            // Waits out the latest hold before the next write, as the bus does; a hold may exceed
            // kFrameTimeout without dropping the frame.
            host.advance(host.holds.empty() ? 0ms : host.holds.back());
        }
        EXPECT_EQ(host.holds.size(), testCase.holds);
        std::chrono::milliseconds held{0};
        for (const auto hold : host.holds) {
            held += hold;
        }
        // The holds add up to the slowImage time, split over the writes.
        EXPECT_EQ(held, testCase.slowImage.value_or(0s));
        host.runAllTimed();
        // 02.05 goes straight to the image, so there is one return.
        EXPECT_EQ(host.returns.size(), 1U);
        EXPECT_EQ(answer(kFirmwareVersion), "02.06");
    }
}

TEST_F(SimulatedPrinterUpdateTest, AnImageCutOffHalfWayIsDroppedAndTheNextOneTaken) {
    inUpdateMode();
    const QByteArray program = flashProgram(kr5Image("02.06", 100'000));
    // Half the frame, then kFrameTimeout of silence, drops it.
    exchange(program.left(program.size() / 2));
    host.advance(sim::SimulatedPrinter::kFrameTimeout);
    EXPECT_FALSE(printer->frameInProgress());
    host.runAllTimed();
    EXPECT_TRUE(host.departures.empty());
    EXPECT_EQ(answer(kStatus), "FU00001");
    EXPECT_EQ(answer(kFirmwareVersion), "02.03");
    // Only the two queries: the half image is no frame.
    EXPECT_EQ(printer->receivedFrames().size(), 2U);

    // The whole program is taken afresh. From 02.03 the printer returns twice, the first time with
    // the intermediate image.
    exchange(program);
    host.runAllTimed();
    EXPECT_EQ(host.returns.size(), 2U);
    EXPECT_EQ(answer(kFirmwareVersion), "02.06");
}
