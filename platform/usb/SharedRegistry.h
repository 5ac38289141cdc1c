#pragma once

#include <memory>

#include "platform/usb/UsbRegistry.h"

namespace platform::usb {

// The registry the process's discovery and device objects use; the front end
// installs its backend (real, simulated or both) at start-up.
std::shared_ptr<UsbRegistry> sharedRegistry();
void setSharedRegistry(std::shared_ptr<UsbRegistry> registry);

}  // namespace platform::usb
