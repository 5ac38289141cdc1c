#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Classes/PrinterProblem.h"
#include "platform/usb/UsbTypes.h"

class TBUSBPrinter;

// What making a printer for an admitted interface gave: the printer, or,
// where the family's printer cannot be used, why.
struct PrinterMade {
    std::shared_ptr<TBUSBPrinter> printer;
    std::optional<PrinterProblem> problem;
};

// What the admission and removal callbacks hand their results to: the
// application controller keeping the printers list.
class PrintersController {
  public:
    using PrinterMaker = std::function<PrinterMade()>;

    PrintersController() = default;
    PrintersController(const PrintersController&) = delete;
    PrintersController& operator=(const PrintersController&) = delete;
    virtual ~PrintersController() = default;

    // Makes the printer for an admitted interface service with make and
    // hands it to addPrinter, or its problem to printerNotListed. Here both
    // happen at once; a controller may make printers elsewhere.
    virtual void attachPrinter(platform::usb::Service /*service*/, const PrinterMaker& make) {
        const PrinterMade made = make();
        if (made.printer) {
            addPrinter(made.printer);
        } else if (made.problem) {
            printerNotListed(*made.problem);
        }
    }
    virtual void addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) = 0;
    virtual void removedDeviceObject(platform::usb::Service service) = 0;
    // A printer of the family that is attached but cannot be listed.
    virtual void printerNotListed(const PrinterProblem& /*problem*/) {}
};
