#pragma once

#include <QString>
#include <chrono>
#include <vector>

#include "sim/printer/FrameParser.h"
#include "sim/printer/PrinterState.h"

namespace sim {

// One time the printer leaves the bus and comes back.
struct Restart {
    // From the frame (the first restart) or from the previous return.
    std::chrono::milliseconds leaveAfter{0};
    // Off the bus.
    std::chrono::milliseconds absence{0};
    // What the printer runs when it is back.
    QString firmwareVersion;
    bool updateMode = false;
};

// The intermediate image an MV-KR5 below 2.05 runs on its way to the new
// firmware.
inline const QString kIntermediateKR5Firmware = QStringLiteral("KR5_ALLFWU_2.05");

// The restarts that a frame starts, as the printer's state, timings and
// faults decide them; none for every other frame. FLASH_REWRITE restarts
// into update mode in either mode. FLASH_PROGRAM counts only in update
// mode: the boot loader checks the image, programs it for a time that grows
// with its size and restarts running the version of its S0 header; a bad
// or refused image, or power lost while programming, brings it back in
// update mode with the old firmware.
std::vector<Restart> restartsForFrame(const PrinterState& state, const ReceivedFrame& frame);

}  // namespace sim
