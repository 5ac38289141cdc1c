#pragma once

#include <QString>
#include <cstdint>

#include "platform/usb/UsbTypes.h"

// A printer of the family that is attached but not listed, and why: the
// front ends name it and say what to do, instead of leaving it unseen.
struct PrinterProblem {
    enum class Kind {
        noAccess,     // the user may not open its USB device
        notAdmitted,  // this run does not admit its model
    };

    platform::usb::Service service = 0;
    Kind kind = Kind::notAdmitted;
    // The family's name for its model.
    QString model;
    // As a listed printer's keyUSBdevice.
    QString keyUSBdevice;
    std::uint32_t locationID = 0;

    // "no-access" or "not-admitted", as --json names it.
    QString kindName() const;
    // "1-2.3": the bus, then the ports from the root hub down, as Linux names
    // USB places, so the user can tell two printers of a model apart.
    QString usbPlace() const;
};
