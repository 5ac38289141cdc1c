#pragma once

#include <memory>

#include "platform/usb/UsbTypes.h"

class TBUSBPrinter;

// What the admission and removal callbacks hand their results to: the
// application controller keeping the printers list.
class PrintersController {
public:
    PrintersController() = default;
    PrintersController(const PrintersController&) = delete;
    PrintersController& operator=(const PrintersController&) = delete;
    virtual ~PrintersController() = default;

    virtual void addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) = 0;
    virtual void removedDeviceObject(platform::usb::Service service) = 0;
};
