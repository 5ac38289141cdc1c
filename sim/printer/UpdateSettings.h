#pragma once

#include <chrono>
#include <optional>

#include "sim/printer/PrinterCommand.h"

namespace sim {

// How long the printer takes over the steps of an update. The defaults feel
// like a real printer in the window; tests shrink the printer's own work at
// once with timeScale.
struct UpdateTimings {
    // From the FW_UPD frame to leaving the bus.
    std::chrono::milliseconds leaveDelay{300};
    // Off the bus during each restart.
    std::chrono::milliseconds restart{3000};
    // Programming the flash: a fixed part and a part per MiB of image.
    std::chrono::milliseconds programmingBase{1000};
    std::chrono::milliseconds programmingPerMiB{4000};
    // How long the intermediate all-firmware image runs before it restarts.
    // Not scaled: it is the host's time to read the printer, which a busy
    // host needs however fast the printer is made to restart.
    std::chrono::milliseconds intermediateRun{2000};
    // Every duration above but the intermediate run is multiplied by it.
    double timeScale = 1.0;

    std::chrono::milliseconds scaled(std::chrono::milliseconds duration) const {
        return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
            static_cast<double>(duration.count()) * timeScale));
    }
};

// What goes wrong with an update, set per printer.
struct UpdateFaults {
    // Leaves for a restart and never comes back.
    bool noReturn = false;
    // Comes back from every restart at a USB location it has not used
    // before, so hosts see a new device.
    bool anotherLocation = false;
    // Power fails halfway through programming: back in update mode with
    // the old firmware.
    bool powerLoss = false;
    // Every image counts as bad: back in update mode with the old firmware.
    bool imageRefused = false;
    // Programs the image but comes back in update mode again.
    bool staysInUpdateMode = false;
    // Comes back running, with the firmware it had before.
    bool firmwareUnchanged = false;
    // Each restart keeps the printer off the bus this long instead.
    std::optional<std::chrono::seconds> slowRestart;
    // Takes the bytes of a FLASH_PROGRAM frame at a pace that spreads the
    // frame over this long, the host's writes held back meanwhile.
    std::optional<std::chrono::seconds> slowImage;
    // Leaves the bus (until plugged back) the moment this command arrives.
    std::optional<PrinterCommand> unplugOn;
    // Refuses this command the first time it arrives: no answer, and the
    // bulk IN endpoint halts until the host clears it.
    std::optional<PrinterCommand> stallOn;
    // Takes this command, then goes silent: every later command is neither
    // taken nor answered while silent holds.
    std::optional<PrinterCommand> silentAfter;
    bool silent = false;
    // Replies go out as one transfer, length field and data together.
    bool replyInOneTransfer = false;
};

// The update behaviour of one printer.
struct UpdateSettings {
    UpdateTimings timings;
    UpdateFaults faults;
    // An MV-KR5 updated from a firmware below 2.05 first runs the
    // intermediate "KR5_ALLFWU_2.05" image and restarts once more by itself.
    bool intermediateFirmware = true;
};

}  // namespace sim
