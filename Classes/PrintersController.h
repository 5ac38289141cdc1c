#pragma once

#include <functional>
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

    // Makes the printer for an admitted interface service with create (null
    // when it cannot be made) and hands it to addPrinter. Here both happen at
    // once; a controller may make printers elsewhere.
    virtual void attachPrinter(platform::usb::Service /*service*/,
                               const std::function<std::shared_ptr<TBUSBPrinter>()>& create) {
        if (auto printer = create()) {
            addPrinter(printer);
        }
    }
    virtual void addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) = 0;
    virtual void removedDeviceObject(platform::usb::Service service) = 0;
};
