#pragma once

#include <map>
#include <optional>

#include "sim/printer/PrinterCommand.h"
#include "sim/printer/ReplyFormatter.h"

namespace sim {

// Which replies go wrong: at most one fault per command, for every reply to
// that command or only for the next one. Not synchronised; its owner is.
class ReplyFaults {
  public:
    enum class Repeat { always, once };

    void set(PrinterCommand command, ReplyFault fault, Repeat repeat);
    void clear(PrinterCommand command) { _faults.erase(command); }
    void clearAll() { _faults.clear(); }
    // The fault for a reply to the command now being answered; a one-shot
    // fault is used up.
    std::optional<ReplyFault> take(PrinterCommand command);

  private:
    struct Setting {
        ReplyFault fault;
        Repeat repeat;
    };
    std::map<PrinterCommand, Setting> _faults;
};

}  // namespace sim
