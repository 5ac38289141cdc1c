/*
 * Tests stringForMVStatusString, which maps a printer status reply to its display text. The table
 * covers every known code and then the edge readings. Only the exact text FU00001 matches as text,
 * and other input is read as a number with surrounding blanks and trailing letters ignored.
 * Unreadable text reads as 0, or Idle, an unknown number gives Unknown Status, and a null status
 * gives <NULL>.
 */
#include <gtest/gtest.h>

#include "protocol/StatusText.h"

TEST(StatusText, EveryCodeHasItsText) {
    const std::pair<std::optional<QString>, const char*> rows[] = {
        {"FU00001", "Firmware Update Mode"},
        {"00000", "Idle"},
        {"0", "Idle"},
        {"00001", "Printing"},
        {"00500", "Head cool down cycle"},
        {"00510", "Motor cool down cycle"},
        {"00900", "Sleeping (standby mode)"},
        {"01000", "Cover Open"},
        {"01010", "Scrap Box Missing"},
        {"01100", "Paper End"},
        {"01200", "Ribbon End"},
        {"01300", "Paper Jam"},
        {"01400", "Ribbon Error"},
        {"01500", "Wrong Paper"},
        {"01600", "Bad Data"},
        {"02000", "Head Voltage Error"},
        {"02100", "Head Position Error"},
        {"02200", "Power supply Error"},
        {"02300", "Cutter Error"},
        {"02400", "Pinch Roller Error"},
        {"02500", "Head Temp High Error"},
        {"02600", "Media Temp Error"},
        {"02610", "Motor Temp Error"},
        {"02700", "Ribbon Tension Error"},
        {"02800", "RFID Module Error"},
        {"03000", "System Fail Error"},
        {"02611", "Unknown Status"},
        {"-1000", "Unknown Status"},
        {"-0", "Idle"},
        {"99999999999", "Unknown Status"},
        // Letters alone read as 0; only the exact update-mode text is special.
        {"abc", "Idle"},
        {"FU00002", "Idle"},
        {"fu00001", "Idle"},
        {"", "Idle"},
        {" 1000 ", "Cover Open"},
        {"3000x", "System Fail Error"},
        {std::nullopt, "<NULL>"},
    };
    // Null rows print as (null) in the failure message, so a failing row can still be told apart.
    for (const auto& [status, text] : rows) {
        EXPECT_EQ(stringForMVStatusString(status), QString::fromLatin1(text))
            << status.value_or("(null)").toStdString();
    }
}
