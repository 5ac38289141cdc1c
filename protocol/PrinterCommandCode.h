#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The printer family's command codes. A code is any small unsigned number:
// those missing here (3, 5, 6, 9, 10, 18 and everything above 43) have no
// command string, yet a frame can still be built for them.
enum PrinterCommandCode : std::uint32_t {
    kCmdStatus = 0,
    kCmdInfoFirmwareVersion = 1,
    kCmdInfoSerialNumber = 2,
    kCmdInfoMedia = 4,
    kCmdInfoFreePBuffer = 7,
    kCmdInfoMQTY = 8,
    kCmdImageMulticut = 11,
    kCmdCntrlOvercoat = 12,
    kCmdImageYPlane = 13,
    kCmdImageMPlane = 14,
    kCmdImageCPlane = 15,
    kCmdCntrlCutter = 16,
    kCmdCntrlStart = 17,
    kCmdTblClear = 19,
    kCmdTblWriteColorData = 20,
    kCmdTblReadVersion = 21,
    kCmdTblWriteVersion = 22,
    kCmdMntReadTableChecksum = 23,
    kCmdTblReadVersion300 = 24,
    kCmdTblReadVersion600 = 25,
    kCmdTblReadVersion610 = 26,
    kCmdTblReadVersion620 = 27,
    kCmdTblReadChecksum300 = 28,
    kCmdTblReadChecksum600 = 29,
    kCmdTblReadChecksum610 = 30,
    kCmdTblReadChecksum620 = 31,
    kCmdMntReadCounterLife = 32,
    kCmdMntReadCounterA = 33,
    kCmdMntReadCounterB = 34,
    kCmdMntClearCounter = 35,
    kCmdMntReadCounterP = 36,
    kCmdMntSetCounterP = 37,
    kCmdMntReadCounterMatte = 38,
    kCmdMntReadCounterM = 39,
    kCmdFwFlashRewrite = 40,
    kCmdFwFlashProgram = 41,
    kCmdMntWriteUsbISerial = 42,
    kCmdMntReadUsbISerial = 43,
};

namespace protocol {

// What a command does to the printer beyond answering: the update's writes
// (its firmware and colour tables) and the user's own changes are told
// apart, since each may be sent only by its own owner. A code of no known
// command counts as a change.
enum class CommandEffect { reads, updates, changesSetting };

constexpr CommandEffect commandEffect(std::uint32_t code) {
    switch (code) {
        case kCmdTblClear:
        case kCmdTblWriteColorData:
        case kCmdTblWriteVersion:
        case kCmdFwFlashRewrite:
        case kCmdFwFlashProgram:
            return CommandEffect::updates;
        case kCmdStatus:
        case kCmdInfoFirmwareVersion:
        case kCmdInfoSerialNumber:
        case kCmdInfoMedia:
        case kCmdInfoFreePBuffer:
        case kCmdInfoMQTY:
        case kCmdTblReadVersion:
        case kCmdMntReadTableChecksum:
        case kCmdTblReadVersion300:
        case kCmdTblReadVersion600:
        case kCmdTblReadVersion610:
        case kCmdTblReadVersion620:
        case kCmdTblReadChecksum300:
        case kCmdTblReadChecksum600:
        case kCmdTblReadChecksum610:
        case kCmdTblReadChecksum620:
        case kCmdMntReadCounterLife:
        case kCmdMntReadCounterA:
        case kCmdMntReadCounterB:
        case kCmdMntReadCounterP:
        case kCmdMntReadCounterMatte:
        case kCmdMntReadCounterM:
        case kCmdMntReadUsbISerial:
            return CommandEffect::reads;
        default:
            break;
    }
    return CommandEffect::changesSetting;
}

}  // namespace protocol

// The 6-character command name followed directly by the sub-command
// ("INFO  FVER"); none for a code without one.
std::optional<QString> stringForCommandCode(std::uint32_t code);
