#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace platform::usb::libusb {

// The udev rule that comes with the program and lets the user at the
// machine open the family's printers.
inline constexpr const char* kUdevRuleName = "70-tbprinters.rules";

struct LibusbSettings {
    // How often a refused claim is tried again, quietly, while its client
    // waits for another process to let the interface go.
    std::chrono::milliseconds claimRetryInterval{1000};
    // Receives the lines meant for the user (a device the user may not open);
    // they go to standard error when this is empty.
    std::function<void(const QString& line)> reportProblem;
};

}  // namespace platform::usb::libusb
