/*
 * Maps the printer's status reply to a fixed English text. The firmware-update marker is compared
 * as a whole string. Any other reply is read for its leading integer, which is looked up in a
 * table of known codes by linear search.
 */
#include "protocol/StatusText.h"

#include <array>
#include <cstdint>

#include "protocol/LeadingNumber.h"

namespace {

struct StatusRow {
    std::int32_t code;
    const char* text;
};

// Each code appears once, so the first match is the only one; a code not listed gives "Unknown
// Status".
constexpr std::array kStatusRows = {
    StatusRow{0, "Idle"},
    StatusRow{1, "Printing"},
    StatusRow{500, "Head cool down cycle"},
    StatusRow{510, "Motor cool down cycle"},
    StatusRow{900, "Sleeping (standby mode)"},
    StatusRow{1000, "Cover Open"},
    StatusRow{1010, "Scrap Box Missing"},
    StatusRow{1100, "Paper End"},
    StatusRow{1200, "Ribbon End"},
    StatusRow{1300, "Paper Jam"},
    StatusRow{1400, "Ribbon Error"},
    StatusRow{1500, "Wrong Paper"},
    StatusRow{1600, "Bad Data"},
    StatusRow{2000, "Head Voltage Error"},
    StatusRow{2100, "Head Position Error"},
    StatusRow{2200, "Power supply Error"},
    StatusRow{2300, "Cutter Error"},
    StatusRow{2400, "Pinch Roller Error"},
    StatusRow{2500, "Head Temp High Error"},
    StatusRow{2600, "Media Temp Error"},
    StatusRow{2610, "Motor Temp Error"},
    StatusRow{2700, "Ribbon Tension Error"},
    StatusRow{2800, "RFID Module Error"},
    StatusRow{3000, "System Fail Error"},
};

}  // namespace

QString stringForMVStatusString(const std::optional<QString>& status) {
    if (!status) {
        return QStringLiteral("<NULL>");
    }
    // This is compared before parsing, since "FU00001" has no leading digits and would read as 0,
    // "Idle".
    if (*status == kFirmwareUpdateModeStatus) {
        return QStringLiteral("Firmware Update Mode");
    }
    // Leading zeros and trailing text are ignored, so "01000" and "1000 " both read 1000, "Cover
    // Open"; a number out of range clamps and matches no row.
    const std::int32_t code = protocol::leadingInt32(*status);
    for (const StatusRow& row : kStatusRows) {
        if (row.code == code) {
            return QString::fromLatin1(row.text);
        }
    }
    return QStringLiteral("Unknown Status");
}
