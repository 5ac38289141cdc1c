/*
 * Maps the command name and sub-command of a frame header to a PrinterCommand by a linear search
 * of a fixed table. The table holds each command's exact header texts, so the enum number never
 * takes part in recognising a command.
 */
#include "sim/printer/PrinterCommand.h"

#include <array>

namespace sim {
namespace {

struct CommandText {
    PrinterCommand command;
    const char* name;        // always 6 characters
    const char* subCommand;  // empty when the command has none
};

// Each name and sub-command pair occurs once. Pairs that share a sub-command, such as TBL_WT and
// TBL_RD with Version, or MNT_WT and MNT_RD with USB_ISERI_SET, differ only by name. Names shorter
// than six letters keep their padding spaces, as in "INFO  ".
constexpr std::array kCommandTexts = {
    CommandText{PrinterCommand::status, "STATUS", ""},
    CommandText{PrinterCommand::infoFirmwareVersion, "INFO  ", "FVER"},
    CommandText{PrinterCommand::infoSerialNumber, "INFO  ", "SERIAL_NUMBER"},
    CommandText{PrinterCommand::infoMedia, "INFO  ", "MEDIA"},
    CommandText{PrinterCommand::infoFreePBuffer, "INFO  ", "FREE_PBUFFER"},
    CommandText{PrinterCommand::infoMediaQuantity, "INFO  ", "MQTY"},
    CommandText{PrinterCommand::imageMulticut, "IMAGE ", "MULTICUT"},
    CommandText{PrinterCommand::controlOvercoat, "CNTRL ", "OVERCOAT"},
    CommandText{PrinterCommand::imageYPlane, "IMAGE ", "YPLANE"},
    CommandText{PrinterCommand::imageMPlane, "IMAGE ", "MPLANE"},
    CommandText{PrinterCommand::imageCPlane, "IMAGE ", "CPLANE"},
    CommandText{PrinterCommand::controlCutter, "CNTRL ", "CUTTER"},
    CommandText{PrinterCommand::controlStart, "CNTRL ", "START"},
    CommandText{PrinterCommand::tableClear, "TBL_CL", ""},
    CommandText{PrinterCommand::tableWriteColourData, "TBL_WT", "CTRLD_UPDATE_CW"},
    CommandText{PrinterCommand::tableReadVersion, "TBL_RD", "Version"},
    CommandText{PrinterCommand::tableWriteVersion, "TBL_WT", "Version"},
    CommandText{PrinterCommand::readTableChecksum, "MNT_RD", "CTRLD_CHKSUM"},
    CommandText{PrinterCommand::tableReadVersion300, "TBL_RD", "CWD300_Version"},
    CommandText{PrinterCommand::tableReadVersion600, "TBL_RD", "CWD600_Version"},
    CommandText{PrinterCommand::tableReadVersion610, "TBL_RD", "CWD610_Version"},
    CommandText{PrinterCommand::tableReadVersion620, "TBL_RD", "CWD620_Version"},
    CommandText{PrinterCommand::tableReadChecksum300, "TBL_RD", "CWD300_Checksum"},
    CommandText{PrinterCommand::tableReadChecksum600, "TBL_RD", "CWD600_Checksum"},
    CommandText{PrinterCommand::tableReadChecksum610, "TBL_RD", "CWD610_Checksum"},
    CommandText{PrinterCommand::tableReadChecksum620, "TBL_RD", "CWD620_Checksum"},
    CommandText{PrinterCommand::readLifetimeCounter, "MNT_RD", "COUNTER_LIFE"},
    CommandText{PrinterCommand::readCounterA, "MNT_RD", "COUNTER_A"},
    CommandText{PrinterCommand::readCounterB, "MNT_RD", "COUNTER_B"},
    CommandText{PrinterCommand::clearCounter, "MNT_WT", "COUNTER_CLR"},
    CommandText{PrinterCommand::readCounterP, "MNT_RD", "COUNTER_P"},
    CommandText{PrinterCommand::setCounterP, "MNT_WT", "COUNTERP_SET"},
    CommandText{PrinterCommand::readCounterMatte, "MNT_RD", "COUNTER_MATTE"},
    CommandText{PrinterCommand::readCounterM, "MNT_RD", "COUNTER_M"},
    CommandText{PrinterCommand::flashRewrite, "FW_UPD", "FLASH_REWRITE"},
    CommandText{PrinterCommand::flashProgram, "FW_UPD", "FLASH_PROGRAM"},
    CommandText{PrinterCommand::writeUsbSerialOption, "MNT_WT", "USB_ISERI_SET"},
    CommandText{PrinterCommand::readUsbSerialOption, "MNT_RD", "USB_ISERI_SET"},
};

}  // namespace

std::optional<PrinterCommand> commandNamed(const QByteArray& name, const QByteArray& subCommand) {
    for (const CommandText& text : kCommandTexts) {
        // The match is exact and case-sensitive. The name must include its padding, and the
        // sub-command must already be stripped, so STATUS matches only an empty sub-command.
        if (name == text.name && subCommand == text.subCommand) {
            return text.command;
        }
    }
    return std::nullopt;
}

}  // namespace sim
