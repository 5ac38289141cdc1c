/*
 * Tests the helpers that turn printer reply text into stored values and build the payloads for
 * setting commands. Each test runs a table of inputs through one helper. The helpers trim the
 * firmware version, strip the CL prefix and leading zeros from the lifetime counter, read booleans
 * and version numbers leniently, and map counter letters and the USB serial option to fixed
 * four-byte payloads.
 */
#include <gtest/gtest.h>

#include "protocol/InformationValues.h"

using namespace protocol;

TEST(InformationValues, FirmwareVersionIsTrimmed) {
    EXPECT_EQ(firmwareVersionFromReply("  01.61\n"), "01.61");
    EXPECT_EQ(firmwareVersionFromReply("\t02.04 \r\n"), "02.04");
    EXPECT_EQ(firmwareVersionFromReply("MV14 01.61"), "MV14 01.61");
}

// A value past int range is clamped, so CL99999999999 stores 2147483647, and text after CL that is
// not a number stores 0. A lower-case cl or a reply without the prefix is kept exactly as it came.
TEST(InformationValues, LifetimeCounterLosesItsPrefixAndLeadingZeros) {
    const std::pair<const char*, const char*> rows[] = {
        {"CL0012345", "12345"}, {"12345", "12345"},     {"CL", "0"},
        {"CL-7", "-7"},         {"cl0012", "cl0012"},   {"CL99999999999", "2147483647"},
        {"CLxyz", "0"},         {"0012345", "0012345"},
    };
    for (const auto& [reply, stored] : rows) {
        EXPECT_EQ(lifetimeCounterFromReply(reply), stored) << reply;
    }
}

TEST(InformationValues, UsbSerialOptionIsItsNumber) {
    EXPECT_EQ(usbISerialValueFromReply("00001"), "1");
    EXPECT_EQ(usbISerialValueFromReply("00000"), "0");
    EXPECT_EQ(usbISerialValueFromReply("x"), "0");
    EXPECT_EQ(usbISerialValueFromReply(""), "");
}

// True for a leading nonzero number after optional blanks and sign, or for a first letter y or t
// in either case. Anything else, including empty text, blanks only and null, is false.
TEST(InformationValues, BoolValueReadsLikeTheFoundationsBoolValue) {
    const std::pair<std::optional<QString>, bool> rows[] = {
        {"1", true},    {"0", false},  {"00001", true},  {" +0002", true},
        {"-3", true},   {"Yes", true}, {"y", true},      {"TRUE", true},
        {"t", true},    {"no", false}, {"false", false}, {"", false},
        {"000", false}, {"  ", false}, {"x1", false},    {std::nullopt, false},
    };
    for (const auto& [text, meaning] : rows) {
        EXPECT_EQ(boolValue(text), meaning) << text.value_or("(null)").toStdString();
    }
}

// "MV14 01.61" reads as 1.61, so the word before the space is skipped, and a suffix as in
// "1.5beta" is dropped. Text that does not start with a number, such as the underscore-joined
// name, gives 0.
TEST(InformationValues, FirmwareVersionNumber) {
    const std::pair<std::optional<QString>, double> rows[] = {
        {"02.04", 2.04},        {"02.03", 2.03}, {"MV14 01.61", 1.61}, {" 2.10", 2.1},   {"3", 3.0},
        {"KR5_ALLFWU_2.05", 0}, {"", 0},         {std::nullopt, 0},    {"1.5beta", 1.5},
    };
    for (const auto& [text, number] : rows) {
        EXPECT_DOUBLE_EQ(firmwareVersionNumber(text), number)
            << text.value_or("(null)").toStdString();
    }
    // These two checks hold the ordering around 2.04 without relying on exact equality of doubles.
    EXPECT_GE(firmwareVersionNumber(QStringLiteral("02.04")), 2.04);
    EXPECT_LT(firmwareVersionNumber(QStringLiteral("02.03")), 2.04);
}

TEST(InformationValues, SettingPayloads) {
    EXPECT_EQ(counterResetPayload(u'A'), QByteArray("\x43\x41\x0D\x00", 4));
    EXPECT_EQ(counterResetPayload(u'B'), QByteArray("\x43\x42\x0D\x00", 4));
    EXPECT_EQ(counterResetPayload(u'M'), QByteArray("\x43\x4D\x0D\x00", 4));
    // Only upper-case A, B and M build a payload. Any other letter, lower case included, and the
    // NUL character give none.
    for (const QChar other : {QChar(u'C'), QChar(u'a'), QChar(u'm'), QChar(u'\0')}) {
        EXPECT_FALSE(counterResetPayload(other));
    }
    EXPECT_EQ(usbISerialPayload(true), QByteArray("\x30\x31\x0D\x00", 4));
    EXPECT_EQ(usbISerialPayload(false), QByteArray("\x30\x30\x0D\x00", 4));
}
