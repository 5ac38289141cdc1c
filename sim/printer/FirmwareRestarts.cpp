/*
 * Turns the two flash commands into the bus restarts the simulated printer goes through, with
 * times from the update timings and outcomes chosen by the update faults. restartsForFrame picks
 * the command. programRestarts checks the image and chooses among a failed return, a return
 * halfway through programming, one programmed return, and two returns by way of the intermediate
 * MV-KR5 firmware.
 */
#include "sim/printer/FirmwareRestarts.h"

#include "sim/printer/SRecordImage.h"

namespace sim {
namespace {

using std::chrono::milliseconds;

constexpr double kFirstKR5FirmwareWithoutIntermediate = 2.05;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

milliseconds restartAbsence(const UpdateSettings& update) {
    // A slowRestart fault replaces the normal absence; either is then scaled.
    return update.timings.scaled(update.faults.slowRestart
                                     ? milliseconds(*update.faults.slowRestart)
                                     : update.timings.restart);
}

milliseconds programmingTime(const UpdateTimings& timings, qsizetype imageSize) {
    // For example, 4000 ms per MiB and a 512 KiB image give 2000 ms, added to the base before
    // scaling; fractions of a millisecond are truncated.
    const auto perSize = milliseconds(
        static_cast<milliseconds::rep>(static_cast<double>(timings.programmingPerMiB.count()) *
                                       static_cast<double>(imageSize) / kBytesPerMiB));
    return timings.scaled(timings.programmingBase + perSize);
}

bool runsIntermediateFirst(const PrinterState& state) {
    return state.update.intermediateFirmware && state.model == u"MV-KR5" &&
           state.firmwareVersionNumber() < kFirstKR5FirmwareWithoutIntermediate;
}

std::vector<Restart> programRestarts(const PrinterState& state, const QByteArray& image) {
    const UpdateSettings& update = state.update;
    const milliseconds leaveDelay = update.timings.scaled(update.timings.leaveDelay);
    const milliseconds absence = restartAbsence(update);
    const Restart failed{leaveDelay, absence, state.firmwareVersion, true};

    const auto read = readSRecordImage(image);
    if (!read || update.faults.imageRefused) {
        return {failed};
    }
    const milliseconds programming = programmingTime(update.timings, image.size());
    if (update.faults.powerLoss) {
        // Power is lost halfway through programming: the printer leaves then and returns with the
        // old firmware, in update mode.
        return {{leaveDelay + programming / 2, absence, state.firmwareVersion, true}};
    }
    const QString installed = update.faults.firmwareUnchanged
                                  ? state.firmwareVersion
                                  : firmwareVersionOfHeader(read->header);
    const Restart programmed{leaveDelay + programming, absence, installed,
                             update.faults.staysInUpdateMode};
    if (update.faults.firmwareUnchanged || update.faults.staysInUpdateMode ||
        !runsIntermediateFirst(state)) {
        return {programmed};
    }
    // The first restart lands on the intermediate image when programming ends; the second comes
    // intermediateRun after that return and lands on the new firmware.
    return {{programmed.leaveAfter, absence, kIntermediateKR5Firmware, false},
            {update.timings.intermediateRun, absence, installed, false}};
}

}  // namespace

std::vector<Restart> restartsForFrame(const PrinterState& state, const ReceivedFrame& frame) {
    if (!frame.command) {
        return {};
    }
    switch (*frame.command) {
        case PrinterCommand::flashRewrite:
            return {{state.update.timings.scaled(state.update.timings.leaveDelay),
                     restartAbsence(state.update), state.firmwareVersion, true}};
        case PrinterCommand::flashProgram:
            if (!state.updateMode) {
                return {};
            }
            return programRestarts(state, frame.payload);
        default:
            return {};
    }
}

}  // namespace sim
