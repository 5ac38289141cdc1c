#pragma once

#include <vector>

#include "Classes/PrintersController.h"
#include "platform/usb/UsbTypes.h"

// The matching notification for printer-class interfaces: each interface of
// class 7, subclass 1 whose IDs the printer family admits becomes a
// TBUSBPrinterTVK handed to the controller's addPrinter.
void printerInterfacesAdded(PrintersController& controller,
                            const std::vector<platform::usb::Service>& services);

// The termination notification: each service goes to the controller's removedDeviceObject.
void printerInterfacesRemoved(PrintersController& controller,
                              const std::vector<platform::usb::Service>& services);
