#pragma once

#include <QLatin1StringView>

// The stored update status: what carries an update across the printer's
// restarts, kept in the device's information store by device key.
namespace FirmwareUpdateStatus {

inline constexpr QLatin1StringView kKey{"deviceFirmwareStatus"};
// The printer's firmware string just before the rewrite command.
inline constexpr QLatin1StringView kPreviousFirmwareKey{"firmwareVersionPrevious"};

enum Value : int {
    firmwareStatusAwaitingUpdateMode = 1,
    firmwareStatusProgramming = 2,
    firmwareStatusTablesWritten = 3,
};

// The firmware an MV-KR5 runs between the image and its final restart.
inline constexpr QLatin1StringView kIntermediateKR5Firmware{"KR5_ALLFWU_2.05"};
// The status code of a printer ready to print.
inline constexpr QLatin1StringView kReadyStatus{"00000"};

}  // namespace FirmwareUpdateStatus
