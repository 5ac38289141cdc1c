/*
 * Checks what each simulated printer model answers to the host's command frames. Each frame is
 * sent through exchange, which returns the transfers the printer sent back. A reply is an
 * eight-digit, zero-padded length field followed by the data ending in CR, and a frame a model
 * does not handle gets no transfers at all. Other tests change PrinterState through changeState,
 * or send MNT_WT writes for the USB serial option and counter clears. They check the state these
 * change, and that the option reaches the host's identity only at the next poweredOn.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "SimulatedPrinterFixture.h"
#include "sim/ModelIdentities.h"

using namespace simtest;

namespace {

// Frames without a payload carry eight spaces in the length field, not a number.
const QByteArray kStatus = frame("STATUS", "                ", "        ");
const QByteArray kFirmwareVersion = frame("INFO  ", "FVER            ", "        ");
const QByteArray kSerialNumber = frame("INFO  ", "SERIAL_NUMBER   ", "        ");
const QByteArray kLifetimeCounter = frame("MNT_RD", "COUNTER_LIFE    ", "        ");
const QByteArray kTableVersion = frame("TBL_RD", "Version         ", "        ");
const QByteArray kTableChecksum = frame("MNT_RD", "CTRLD_CHKSUM    ", "        ");
const QByteArray kReadUsbSerial = frame("MNT_RD", "USB_ISERI_SET   ", "        ");

// The payload is exactly four bytes, so its trailing NUL is sent too; the length field says 4.
QByteArray writeUsbSerial(const char* payload) {
    return frame("MNT_WT", "USB_ISERI_SET   ", "00000004", bytesOf(payload, 4));
}

QByteArray clearCounter(const char* payload) {
    return frame("MNT_WT", "COUNTER_CLR     ", "00000004", bytesOf(payload, 4));
}

}  // namespace

TEST_F(SimulatedPrinterTest, EveryModelOfTheFamilyHasAPrinter) {
    for (const QString& model : sim::simulatedModelNames()) {
        // Names are passed in lower case, so the lookup is expected to ignore case. An unknown
        // name gives nullptr.
        const auto modelPrinter = sim::SimulatedPrinter::ofModel(model.toLower());
        ASSERT_NE(modelPrinter, nullptr) << model.toStdString();
        EXPECT_EQ(modelPrinter->state().model, model);
        EXPECT_EQ(modelPrinter->state().statusCode, "00000");
    }
    EXPECT_EQ(sim::SimulatedPrinter::ofModel("MV99"), nullptr);
}

TEST_F(SimulatedPrinterTest, EachQueryGetsItsModelsAnswer) {
    struct Case {
        const char* model;
        QByteArray frame;
        Transfers reply;
    };
    // Length fields count the CR: "00000\r" is 6 bytes and "TKR500104\r" is 10. An empty reply
    // means the printer sent nothing.
    const Case cases[] = {
        {"MV-KR5", kStatus, {"00000006", "00000\r"}},
        {"MV-KR5", kFirmwareVersion, {"00000006", "02.03\r"}},
        {"MV-KR5", kSerialNumber, {"00000010", "TKR500104\r"}},
        {"MV-KR5", kLifetimeCounter, {"00000010", "CL0012345\r"}},
        {"MV-KR5", kTableVersion, {"00000005", "1.05\r"}},
        {"MV-KR5", kTableChecksum, {"00000005", "5C05\r"}},
        {"MV18", kTableVersion, {"00000005", "1.11\r"}},
        {"MV26", frame("TBL_RD", "CWD610_Version  ", "        "), {"00000005", "1.61\r"}},
        {"MV26", frame("TBL_RD", "CWD600_Version  ", "        "), {"00000005", "1.60\r"}},
        {"MV26", frame("TBL_RD", "CWD300_Version  ", "        "), {"00000005", "1.30\r"}},
        {"MV26", frame("TBL_RD", "CWD610_Checksum ", "        "), {"00000005", "2661\r"}},
        {"MV26", frame("TBL_RD", "CWD600_Checksum ", "        "), {"00000005", "2660\r"}},
        {"MV26", frame("TBL_RD", "CWD300_Checksum ", "        "), {"00000005", "2630\r"}},
        {"MV26", kReadUsbSerial, {"00000006", "00000\r"}},
        {"MV28", kReadUsbSerial, {"00000006", "00001\r"}},
        // What a model's plan does not ask for, the model does not know.
        {"MV26", kTableVersion, {}},
        {"MV26", frame("TBL_RD", "CWD620_Version  ", "        "), {}},
        {"MV-KR5", frame("TBL_RD", "CWD300_Version  ", "        "), {}},
        {"MV28", frame("TBL_RD", "CWD300_Version  ", "        "), {}},
        {"MV28", frame("TBL_RD", "CWD300_Version  ", "00000004", "0002"), {}},
        {"MV18", kReadUsbSerial, {}},
        {"MV-KR5", kReadUsbSerial, {}},
        // Unknown, and known but not modelled.
        {"MV-KR5", frame("HELLO ", "WORLD           ", "        "), {}},
        {"MV-KR5", frame("INFO  ", "MEDIA           ", "        "), {}},
        {"MV-KR5", frame("MNT_RD", "COUNTER_A       ", "        "), {}},
        // The sub-command field is filled with spaces, not terminated.
        {"MV-KR5", frame("INFO  ", bytesOf("FVER\0           ", 16), "        "), {}},
    };
    for (const Case& testCase : cases) {
        // Not operator+ on std::string: g++ 12 at -O3 falsely warns that its
        // memcpy may overlap (GCC bug 105329).
        SCOPED_TRACE(fmt::format("{} {}", testCase.model, testCase.frame.mid(2, 22).toStdString()));
        // The case's model is swapped in before each exchange, since cases mix models.
        useModel(testCase.model);
        // exchange clears host.sent first, so the replies to earlier cases do not leak into this
        // one.
        EXPECT_EQ(exchange(testCase.frame), testCase.reply);
    }
}

TEST_F(SimulatedPrinterTest, Mv28AnswersEachTableOfEachMedia) {
    // MV28 table reads carry the media number as a four-byte payload, and each media has its own
    // answers. For example, CWD620_Version gives 1.62 for media 0001 and 2.62 for media 0003.
    useModel("MV28");
    struct Case {
        const char* subCommand;
        const char* media;
        const char* answer;
    };
    const Case cases[] = {
        {"CWD620_Version  ", "0001", "1.62"}, {"CWD610_Version  ", "0001", "1.61"},
        {"CWD600_Version  ", "0001", "1.06"}, {"CWD300_Version  ", "0001", "1.03"},
        {"CWD620_Version  ", "0003", "2.62"}, {"CWD610_Version  ", "0003", "2.61"},
        {"CWD600_Version  ", "0003", "2.06"}, {"CWD300_Version  ", "0003", "2.03"},
        {"CWD620_Checksum ", "0001", "6A20"}, {"CWD610_Checksum ", "0001", "6A10"},
        {"CWD600_Checksum ", "0001", "6A00"}, {"CWD300_Checksum ", "0001", "3A00"},
        {"CWD620_Checksum ", "0003", "6B20"}, {"CWD610_Checksum ", "0003", "6B10"},
        {"CWD600_Checksum ", "0003", "6B00"}, {"CWD300_Checksum ", "0003", "3B00"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.subCommand) + testCase.media);
        // Each answer plus CR is 5 bytes, which matches "00000005".
        EXPECT_EQ(exchange(frame("TBL_RD", testCase.subCommand, "00000004", testCase.media)),
                  (Transfers{"00000005", QByteArray(testCase.answer) + '\r'}));
    }
}

TEST_F(SimulatedPrinterTest, StatusAnswersTheCodeSetForIt) {
    // The codes differ in length, so the expected length field is computed. For example,
    // "FU00001\r" is 8 bytes, giving "00000008".
    for (const char* code : {"01000", "FU00001", "02610"}) {
        printer->changeState([code](sim::PrinterState& state) { state.statusCode = code; });
        const QByteArray data = QByteArray(code) + '\r';
        EXPECT_EQ(exchange(kStatus),
                  (Transfers{QByteArray::number(data.size()).rightJustified(8, '0'), data}));
    }
}

TEST_F(SimulatedPrinterTest, AnswersAreSentAsTheyStand) {
    printer->changeState([](sim::PrinterState& state) {
        state.firmwareVersion = QStringLiteral("  01.61\n");
        state.lifetimeCounter = 123456789;
    });
    // The spaces and the newline are sent unchanged with only CR appended: 9 bytes. The counter
    // reply is "CL" plus nine digits plus CR, which is 12 bytes.
    EXPECT_EQ(exchange(kFirmwareVersion), (Transfers{"00000009", "  01.61\n\r"}));
    EXPECT_EQ(exchange(kLifetimeCounter), (Transfers{"00000012", "CL123456789\r"}));
}

TEST_F(SimulatedPrinterTest, UsbSerialOptionReachesTheDescriptorAtTheNextPowerOn) {
    useModel("MV26");
    // The host starts with the model's identity minus its serial, so a serial that appears later
    // can be seen.
    host.shown = *sim::modelIdentity("MV26", QString());
    host.shown.serialNumber.reset();

    // Writes get no reply transfers. The state changes at once, but the identity shown to the host
    // does not change until poweredOn.
    EXPECT_TRUE(exchange(writeUsbSerial("01\r\0")).empty());
    EXPECT_EQ(exchange(kReadUsbSerial), (Transfers{"00000006", "00001\r"}));
    EXPECT_TRUE(printer->state().usbSerialOption);
    EXPECT_EQ(printer->usbSerialNumber(), std::nullopt);
    EXPECT_EQ(host.identity().serialNumber, std::nullopt);

    printer->poweredOn(host);
    EXPECT_EQ(printer->usbSerialNumber(), "T26A00105");
    EXPECT_EQ(host.identity().serialNumber, "T26A00105");
    EXPECT_EQ(host.identity().product, "MV26");

    // Turning the option off also waits for power-on: the serial stays until poweredOn runs again.
    EXPECT_TRUE(exchange(writeUsbSerial("00\r\0")).empty());
    EXPECT_EQ(exchange(kReadUsbSerial), (Transfers{"00000006", "00000\r"}));
    EXPECT_EQ(host.identity().serialNumber, "T26A00105");
    printer->poweredOn(host);
    EXPECT_EQ(host.identity().serialNumber, std::nullopt);
}

TEST_F(SimulatedPrinterTest, UsbSerialOptionIgnoresPayloadsItDoesNotKnow) {
    useModel("MV26");
    // Each four-byte payload differs from "01\r\0" in one place: the first or second digit, LF for
    // CR, or a non-NUL fourth byte. The two-byte write after the loop is also left without effect.
    for (const QByteArray& payload :
         {bytesOf("02\r\0", 4), bytesOf("11\r\0", 4), bytesOf("01\n\0", 4), bytesOf("01\r1", 4)}) {
        exchange(frame("MNT_WT", "USB_ISERI_SET   ", "00000004", payload));
    }
    exchange(frame("MNT_WT", "USB_ISERI_SET   ", "00000002", "01"));
    EXPECT_FALSE(printer->state().usbSerialOption);
}

TEST_F(SimulatedPrinterTest, Kr5HasTheUsbSerialOptionFromFirmware204) {
    // The default MV-KR5 runs firmware 02.03, which is below 2.04, so the option neither writes
    // nor reads. Setting 02.04 enables both, and power-on then shows the printer's serial.
    exchange(writeUsbSerial("01\r\0"));
    EXPECT_FALSE(printer->state().usbSerialOption);
    EXPECT_TRUE(exchange(kReadUsbSerial).empty());

    printer->changeState([](sim::PrinterState& state) { state.firmwareVersion = "02.04"; });
    EXPECT_EQ(exchange(kReadUsbSerial), (Transfers{"00000006", "00000\r"}));
    exchange(writeUsbSerial("01\r\0"));
    EXPECT_EQ(exchange(kReadUsbSerial), (Transfers{"00000006", "00001\r"}));
    printer->poweredOn(host);
    EXPECT_EQ(host.identity().serialNumber, "TKR500104");
}

TEST_F(SimulatedPrinterTest, CounterClearResetsTheNamedCounterOnly) {
    // The counters are copied so that each letter's clear starts from the same nonzero values.
    const std::map<char, std::uint32_t> before = printer->state().counters;
    ASSERT_EQ(before.size(), 3U);
    for (const auto& [letter, value] : before) {
        ASSERT_NE(value, 0U) << letter;
    }
    for (const char letter : {'A', 'B', 'M'}) {
        SCOPED_TRACE(letter);
        printer->changeState([&](sim::PrinterState& state) { state.counters = before; });
        // The payload is C, the letter, CR and NUL. Clearing 'B', for example, zeroes only
        // counters['B'] and leaves lifetimeCounter at 12345.
        const char payload[] = {'C', letter, '\r', '\0'};
        EXPECT_TRUE(exchange(clearCounter(payload)).empty());
        auto expected = before;
        expected[letter] = 0;
        EXPECT_EQ(printer->state().counters, expected);
        EXPECT_EQ(printer->state().lifetimeCounter, 12345U);
    }
}

TEST_F(SimulatedPrinterTest, CounterClearIgnoresOtherLettersAndPayloads) {
    const auto before = printer->state().counters;
    // Each payload differs from a valid clear in one byte: the letter, its case, the line end or
    // the fourth byte.
    for (const char* payload : {"CL\r\0", "CX\r\0", "cA\r\0", "CA\n\0", "CA\r "}) {
        exchange(clearCounter(payload));
    }
    // A three-byte payload without the NUL, with a length field that matches it, is ignored too.
    exchange(frame("MNT_WT", "COUNTER_CLR     ", "00000003", "CA\r"));
    EXPECT_EQ(printer->state().counters, before);
    EXPECT_EQ(printer->state().lifetimeCounter, 12345U);
}

TEST_F(SimulatedPrinterTest, FirmwareVersionReadsAsTheHostReadsIt) {
    struct Case {
        const char* firmware;
        double number;
    };
    // A prefix followed by a space and surrounding spaces are accepted, a prefix joined by
    // underscores gives 0, and "1.2.3" reads as 1.2. The USB serial option follows the number and
    // is present from 2.04.
    for (const Case& testCase :
         {Case{"02.03", 2.03}, Case{"KR5 02.10", 2.10}, Case{" 02.04 ", 2.04},
          Case{"KR5_ALLFWU_2.05", 0.0}, Case{"1.2.3", 1.2}}) {
        printer->changeState(
            [&testCase](sim::PrinterState& state) { state.firmwareVersion = testCase.firmware; });
        const sim::PrinterState state = printer->state();
        EXPECT_DOUBLE_EQ(state.firmwareVersionNumber(), testCase.number) << testCase.firmware;
        EXPECT_EQ(state.hasUsbSerialOption(), testCase.number >= 2.04) << testCase.firmware;
    }
}
