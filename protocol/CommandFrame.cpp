/*
 * Builds the byte frames sent to the printer: a 32-byte header of ESC, 'P', a six-character name,
 * a sub-command and an eight-digit length, followed by the payload. One table maps each command
 * code to its name, its sub-command and a rule for how many payload bytes it declares and copies.
 * declaredPayloadLength, commandFrame and stringForCommandCode all look codes up in that table. An
 * unlisted code gets no command string and declares no payload.
 */
#include "protocol/CommandFrame.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace protocol {
namespace {

enum class LengthRule {
    none,         // n = 0, a payload given is not sent
    payloadSize,  // n = the payload's size
    fixed4,       // n = 4, at most 4 payload bytes copied
    fixed8,       // n = 8, at most 8 payload bytes copied
    exactly8,     // n = 8, the payload copied only when it is exactly 8 bytes
};

struct Command {
    std::uint32_t code;
    const char* name;        // always 6 characters
    const char* subCommand;  // at most 15 characters, so byte 23 stays blank
    LengthRule rule;
};

// Searched linearly and the first entry with a code wins. A code not listed behaves as
// LengthRule::none with no command string.
constexpr std::array kCommands = {
    Command{kCmdStatus, "STATUS", "", LengthRule::none},
    Command{kCmdInfoFirmwareVersion, "INFO  ", "FVER", LengthRule::none},
    Command{kCmdInfoSerialNumber, "INFO  ", "SERIAL_NUMBER", LengthRule::none},
    Command{kCmdInfoMedia, "INFO  ", "MEDIA", LengthRule::none},
    Command{kCmdInfoFreePBuffer, "INFO  ", "FREE_PBUFFER", LengthRule::none},
    Command{kCmdInfoMQTY, "INFO  ", "MQTY", LengthRule::none},
    Command{kCmdImageMulticut, "IMAGE ", "MULTICUT", LengthRule::exactly8},
    Command{kCmdCntrlOvercoat, "CNTRL ", "OVERCOAT", LengthRule::exactly8},
    Command{kCmdImageYPlane, "IMAGE ", "YPLANE", LengthRule::payloadSize},
    Command{kCmdImageMPlane, "IMAGE ", "MPLANE", LengthRule::payloadSize},
    Command{kCmdImageCPlane, "IMAGE ", "CPLANE", LengthRule::payloadSize},
    Command{kCmdCntrlCutter, "CNTRL ", "CUTTER", LengthRule::exactly8},
    Command{kCmdCntrlStart, "CNTRL ", "START", LengthRule::none},
    Command{kCmdTblClear, "TBL_CL", "", LengthRule::none},
    Command{kCmdTblWriteColorData, "TBL_WT", "CTRLD_UPDATE_CW", LengthRule::payloadSize},
    Command{kCmdTblReadVersion, "TBL_RD", "Version", LengthRule::none},
    Command{kCmdTblWriteVersion, "TBL_WT", "Version", LengthRule::payloadSize},
    Command{kCmdMntReadTableChecksum, "MNT_RD", "CTRLD_CHKSUM", LengthRule::none},
    Command{kCmdTblReadVersion300, "TBL_RD", "CWD300_Version", LengthRule::payloadSize},
    Command{kCmdTblReadVersion600, "TBL_RD", "CWD600_Version", LengthRule::payloadSize},
    Command{kCmdTblReadVersion610, "TBL_RD", "CWD610_Version", LengthRule::payloadSize},
    Command{kCmdTblReadVersion620, "TBL_RD", "CWD620_Version", LengthRule::payloadSize},
    Command{kCmdTblReadChecksum300, "TBL_RD", "CWD300_Checksum", LengthRule::payloadSize},
    Command{kCmdTblReadChecksum600, "TBL_RD", "CWD600_Checksum", LengthRule::payloadSize},
    Command{kCmdTblReadChecksum610, "TBL_RD", "CWD610_Checksum", LengthRule::payloadSize},
    Command{kCmdTblReadChecksum620, "TBL_RD", "CWD620_Checksum", LengthRule::payloadSize},
    Command{kCmdMntReadCounterLife, "MNT_RD", "COUNTER_LIFE", LengthRule::none},
    Command{kCmdMntReadCounterA, "MNT_RD", "COUNTER_A", LengthRule::none},
    Command{kCmdMntReadCounterB, "MNT_RD", "COUNTER_B", LengthRule::none},
    Command{kCmdMntClearCounter, "MNT_WT", "COUNTER_CLR", LengthRule::fixed4},
    Command{kCmdMntReadCounterP, "MNT_RD", "COUNTER_P", LengthRule::none},
    Command{kCmdMntSetCounterP, "MNT_WT", "COUNTERP_SET", LengthRule::fixed8},
    Command{kCmdMntReadCounterMatte, "MNT_RD", "COUNTER_MATTE", LengthRule::none},
    Command{kCmdMntReadCounterM, "MNT_RD", "COUNTER_M", LengthRule::none},
    Command{kCmdFwFlashRewrite, "FW_UPD", "FLASH_REWRITE", LengthRule::none},
    Command{kCmdFwFlashProgram, "FW_UPD", "FLASH_PROGRAM", LengthRule::payloadSize},
    Command{kCmdMntWriteUsbISerial, "MNT_WT", "USB_ISERI_SET", LengthRule::fixed4},
    Command{kCmdMntReadUsbISerial, "MNT_RD", "USB_ISERI_SET", LengthRule::none},
};

const Command* commandForCode(std::uint32_t code) {
    for (const Command& command : kCommands) {
        if (command.code == code) {
            return &command;
        }
    }
    return nullptr;
}

LengthRule lengthRule(std::uint32_t code) {
    const Command* command = commandForCode(code);
    return command ? command->rule : LengthRule::none;
}

// How many payload bytes go into the frame; the rest of the n bytes stay zero.
qsizetype copiedPayloadLength(LengthRule rule, qsizetype payloadSize, qsizetype declaredLength) {
    // Example: exactly8 with a 6-byte payload copies nothing, leaving all 8 declared bytes zero,
    // while fixed4 with a 6-byte payload copies its first 4.
    if (rule == LengthRule::exactly8) {
        return payloadSize == declaredLength ? declaredLength : 0;
    }
    return std::min(payloadSize, declaredLength);
}

}  // namespace

qsizetype declaredPayloadLength(std::uint32_t code, qsizetype payloadSize) {
    // For payloadSize the frame grows with the payload; the other rules ignore payloadSize
    // entirely.
    switch (lengthRule(code)) {
        case LengthRule::payloadSize:
            return payloadSize;
        case LengthRule::fixed4:
            return 4;
        case LengthRule::fixed8:
        case LengthRule::exactly8:
            return 8;
        case LengthRule::none:
            break;
    }
    return 0;
}

std::optional<CommandFrame> commandFrame(std::uint32_t code, const QByteArray& payload) {
    const qsizetype length = declaredPayloadLength(code, payload.size());
    // Checked before anything is built, so an oversized payload yields no frame rather than a
    // length field cut to eight digits.
    if (length > kLargestDeclarablePayload) {
        return std::nullopt;
    }
    CommandFrame frame;
    frame.declaredLength = length;
    frame.commandString = stringForCommandCode(code);
    // Zero-filled, so payload bytes that are not copied read as zero.
    frame.bytes = QByteArray(kFrameHeaderSize + length, '\0');
    char* bytes = frame.bytes.data();
    // Blank-fills the header first, so unused sub-command bytes stay spaces, and so does the
    // length field at bytes 24 to 31 when n is 0.
    std::memset(bytes, ' ', static_cast<std::size_t>(kFrameHeaderSize));
    bytes[0] = '\x1B';
    bytes[1] = 'P';
    if (frame.commandString) {
        const QByteArray ascii = frame.commandString->toLatin1();
        // Name plus sub-command is at most 6 + 15 = 21 characters, filling bytes 2 to 22 at most.
        // The copy is as long as the string, so a shorter sub-command leaves the rest blank.
        std::memcpy(bytes + 2, ascii.constData(), static_cast<std::size_t>(ascii.size()));
    }
    if (length > 0) {
        // Zero-padded decimal: a 1234-byte plane gives "00001234". The range check above keeps
        // this to exactly eight digits.
        const std::string digits = fmt::format("{:08d}", length);
        std::memcpy(bytes + 24, digits.data(), 8);
        // Copies at most n bytes; bytes past the copied ones keep the zero fill from the
        // allocation.
        const qsizetype copied = copiedPayloadLength(lengthRule(code), payload.size(), length);
        std::memcpy(bytes + kFrameHeaderSize, payload.constData(),
                    static_cast<std::size_t>(copied));
    }
    return frame;
}

}  // namespace protocol

// Joins name and sub-command as they stand: "INFO  " and "FVER" give "INFO  FVER" with both blanks
// kept, and STATUS with its empty sub-command gives "STATUS".
std::optional<QString> stringForCommandCode(std::uint32_t code) {
    const protocol::Command* command = protocol::commandForCode(code);
    if (!command) {
        return std::nullopt;
    }
    return QString::fromLatin1(command->name) + QString::fromLatin1(command->subCommand);
}
