#pragma once

#include <QByteArray>
#include <optional>

#include "sim/printer/FrameParser.h"
#include "sim/printer/PrinterState.h"

namespace sim {

// What the printer does with one frame: the change it makes to its state
// and the answer it gives, without the reply's length field and carriage
// return. None where the printer stays silent: the setting and update
// commands, every command it does not know or whose payload it cannot use,
// and in update mode every command its boot loader does not answer. The
// restarts of the update commands are restartsForFrame's.
std::optional<QByteArray> answerFrame(PrinterState& state, const ReceivedFrame& frame);

}  // namespace sim
