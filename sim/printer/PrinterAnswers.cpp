/*
 * Turns one parsed frame into the printer's reaction: a state change, an answer, or both.
 * answerFrame returns early for unknown commands, then sends update mode to bootLoaderAnswer.
 * Otherwise it picks an answer or a writer in one switch. The colour-table helpers first check
 * which query style the model uses, so a model answers only its own style of table command. The
 * state passed in is changed in place by the counter, USB-option and table-writing commands.
 */
#include "sim/printer/PrinterAnswers.h"

#include "sim/printer/ColourTableWrites.h"
#include "sim/printer/HostileStrings.h"

namespace sim {
namespace {

// Looks the table up by number and media; a missing table gives no answer rather than an empty
// one.
std::optional<QByteArray> tableVersion(const PrinterState& state, int number,
                                       const QByteArray& media) {
    if (const ColourTable* table = state.colourTable(number, media)) {
        return table->version.toUtf8();
    }
    return std::nullopt;
}

std::optional<QByteArray> tableChecksum(const PrinterState& state, int number,
                                        const QByteArray& media) {
    if (const ColourTable* table = state.colourTable(number, media)) {
        return table->checksum.toUtf8();
    }
    return std::nullopt;
}

// The plain version and checksum queries, which only single-table models
// know.
std::optional<QByteArray> singleTableAnswer(const PrinterState& state, bool checksum) {
    // A per-table model stays silent on the plain commands, as it would for a command it does not
    // know.
    if (state.colourTableQueries != ColourTableQueries::singleTable) {
        return std::nullopt;
    }
    // A single-table model's table is stored as number 300 with empty media, so the lookup uses
    // those keys.
    return checksum ? tableChecksum(state, 300, {}) : tableVersion(state, 300, {});
}

// The queries of one table by number, whose payload names the media kind
// on a model with two.
std::optional<QByteArray> perTableAnswer(const PrinterState& state, int number, bool checksum,
                                         const QByteArray& media) {
    // A single-table model stays silent on the numbered commands.
    if (state.colourTableQueries != ColourTableQueries::perTable) {
        return std::nullopt;
    }
    // The raw payload is used as the media key. On a model whose tables have empty media, only an
    // empty payload finds a table.
    return checksum ? tableChecksum(state, number, media) : tableVersion(state, number, media);
}

// COUNTER_CLR's payload: "C", the counter's letter, a carriage return, NUL.
void clearCounter(PrinterState& state, const QByteArray& payload) {
    // Anything other than exactly four bytes in this shape is ignored without an answer. For
    // example, "CA\r\0" passes and selects counter 'A'.
    if (payload.size() != 4 || payload[0] != 'C' || payload[2] != '\r' || payload[3] != '\0') {
        return;
    }
    // A letter with no counter in the map changes nothing; a counter is never created here.
    if (const auto counter = state.counters.find(payload[1]); counter != state.counters.end()) {
        counter->second = 0;
    }
}

// USB_ISERI_SET's payload: "0", then "1" for on or "0" for off, a carriage
// return, NUL.
void writeUsbSerialOption(PrinterState& state, const QByteArray& payload) {
    // Below usbSerialOptionSince, or on a model without it, the write is ignored as an unknown
    // command.
    if (!state.hasUsbSerialOption()) {
        return;
    }
    // The size of 4 keeps the trailing NUL in the comparison. A payload without it, or with any
    // other value, leaves the option as it was.
    if (payload == QByteArray("01\r\0", 4)) {
        state.usbSerialOption = true;
    } else if (payload == QByteArray("00\r\0", 4)) {
        state.usbSerialOption = false;
    }
}

QByteArray serialNumberAnswer(const PrinterState& state) {
    return state.hostileStrings ? hostile::serialNumberAnswer() : state.serialNumber.toUtf8();
}

// The boot loader of update mode knows the status, its firmware and its
// serial number, and nothing else.
std::optional<QByteArray> bootLoaderAnswer(const PrinterState& state, PrinterCommand command) {
    // Every other command, including writes, falls to default, so nothing in update mode changes
    // the state through this path.
    switch (command) {
        case PrinterCommand::status:
            return state.statusAnswer().toUtf8();
        case PrinterCommand::infoFirmwareVersion:
            return state.firmwareVersion.toUtf8();
        case PrinterCommand::infoSerialNumber:
            return serialNumberAnswer(state);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<QByteArray> answerFrame(PrinterState& state, const ReceivedFrame& frame) {
    if (!frame.command) {
        return std::nullopt;
    }
    // Checked before the main switch, so in update mode none of the writers below can run.
    if (state.updateMode) {
        return bootLoaderAnswer(state, *frame.command);
    }
    const QByteArray& payload = frame.payload;
    switch (*frame.command) {
        case PrinterCommand::status:
            return state.statusAnswer().toUtf8();
        case PrinterCommand::infoFirmwareVersion:
            return state.firmwareVersion.toUtf8();
        case PrinterCommand::infoSerialNumber:
            return serialNumberAnswer(state);
        case PrinterCommand::readLifetimeCounter:
            // The counter is padded to seven digits, for example 12345 gives "CL0012345".
            // rightJustified does not truncate here, so a counter above seven digits comes out
            // longer.
            return "CL" + QByteArray::number(state.lifetimeCounter).rightJustified(7, '0');
        case PrinterCommand::tableReadVersion:
            return singleTableAnswer(state, false);
        case PrinterCommand::readTableChecksum:
            return singleTableAnswer(state, true);
        case PrinterCommand::tableReadVersion300:
            return perTableAnswer(state, 300, false, payload);
        case PrinterCommand::tableReadVersion600:
            return perTableAnswer(state, 600, false, payload);
        case PrinterCommand::tableReadVersion610:
            return perTableAnswer(state, 610, false, payload);
        case PrinterCommand::tableReadVersion620:
            return perTableAnswer(state, 620, false, payload);
        case PrinterCommand::tableReadChecksum300:
            return perTableAnswer(state, 300, true, payload);
        case PrinterCommand::tableReadChecksum600:
            return perTableAnswer(state, 600, true, payload);
        case PrinterCommand::tableReadChecksum610:
            return perTableAnswer(state, 610, true, payload);
        case PrinterCommand::tableReadChecksum620:
            return perTableAnswer(state, 620, true, payload);
        case PrinterCommand::readUsbSerialOption:
            if (!state.hasUsbSerialOption()) {
                return std::nullopt;
            }
            // The answer is "00001" when the option is on and "00000" when it is off.
            return QByteArray::number(state.usbSerialOption ? 1 : 0).rightJustified(5, '0');
        case PrinterCommand::writeUsbSerialOption:
            writeUsbSerialOption(state, payload);
            return std::nullopt;
        case PrinterCommand::clearCounter:
            clearCounter(state, payload);
            return std::nullopt;
        case PrinterCommand::tableClear:
            clearColourTables(state);
            return std::nullopt;
        case PrinterCommand::tableWriteVersion:
            nameNextColourTable(state, payload);
            return std::nullopt;
        case PrinterCommand::tableWriteColourData:
            writeColourTable(state, payload);
            return std::nullopt;
        // The image, control, media and other counter commands reach here and get no answer.
        default:
            return std::nullopt;
    }
}

}  // namespace sim
