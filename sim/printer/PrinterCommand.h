#pragma once

#include <QByteArray>
#include <optional>

namespace sim {

// The family's commands by their number in the host's command table. The
// printer knows a command by the text of its header, never by this number;
// the number only names the command to tests and fault settings.
enum class PrinterCommand : int {
    status = 0,
    infoFirmwareVersion = 1,
    infoSerialNumber = 2,
    infoMedia = 4,
    infoFreePBuffer = 7,
    infoMediaQuantity = 8,
    imageMulticut = 11,
    controlOvercoat = 12,
    imageYPlane = 13,
    imageMPlane = 14,
    imageCPlane = 15,
    controlCutter = 16,
    controlStart = 17,
    tableClear = 19,
    tableWriteColourData = 20,
    tableReadVersion = 21,
    tableWriteVersion = 22,
    readTableChecksum = 23,
    tableReadVersion300 = 24,
    tableReadVersion600 = 25,
    tableReadVersion610 = 26,
    tableReadVersion620 = 27,
    tableReadChecksum300 = 28,
    tableReadChecksum600 = 29,
    tableReadChecksum610 = 30,
    tableReadChecksum620 = 31,
    readLifetimeCounter = 32,
    readCounterA = 33,
    readCounterB = 34,
    clearCounter = 35,
    readCounterP = 36,
    setCounterP = 37,
    readCounterMatte = 38,
    readCounterM = 39,
    flashRewrite = 40,
    flashProgram = 41,
    writeUsbSerialOption = 42,
    readUsbSerialOption = 43,
};

// The command a header names: its 6-byte command name and its sub-command
// without the spaces that fill the field. None for a text outside the table.
std::optional<PrinterCommand> commandNamed(const QByteArray& name, const QByteArray& subCommand);

}  // namespace sim
