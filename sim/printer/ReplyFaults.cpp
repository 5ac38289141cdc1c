/*
 * Keeps one fault setting per command in a map; set replaces any earlier setting for the same
 * command.
 */
#include "sim/printer/ReplyFaults.h"

namespace sim {

void ReplyFaults::set(PrinterCommand command, ReplyFault fault, Repeat repeat) {
    _faults.insert_or_assign(command, Setting{fault, repeat});
}

std::optional<ReplyFault> ReplyFaults::take(PrinterCommand command) {
    const auto found = _faults.find(command);
    if (found == _faults.end()) {
        return std::nullopt;
    }
    const ReplyFault fault = found->second.fault;
    // Only a once setting is erased; an always setting answers every later take for that command.
    if (found->second.repeat == Repeat::once) {
        _faults.erase(found);
    }
    return fault;
}

}  // namespace sim
