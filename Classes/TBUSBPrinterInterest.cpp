// Interest messages of a printer's interface service.

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"

using namespace platform::usb;

namespace {

// The USB status texts give way to the update workflow's own while it runs.
void showUSBStatus(TBUSBPrinter& printer, const char* english) {
    if (printer.showsUSBStatus()) {
        printer.setStatus(platform::localized(QString::fromUtf8(english)));
    }
}

void attemptingOpen(TBUSBPrinter& printer) {
    if (printer.willOpenInterface()) {
        showUSBStatus(printer, "Waiting for USB");
    } else if (printer.isInterfaceOpen()) {
        showUSBStatus(printer, "USB Open");
    } else if (printer.state() == TBUSBPrinter::kStateAttachProbed) {
        printer.setState(TBUSBPrinter::kStateClosed);
    } else {
        showUSBStatus(printer, "USB Busy");
    }
}

void wasClosed(TBUSBPrinter& printer) {
    if (printer.deviceInfoDict()->isEmpty()) {
        return;
    }
    if (printer.willOpenInterface()) {
        // The holder let go: the pending open resumes without user action.
        printer.resumePendingOpen();
    } else {
        showUSBStatus(printer, "USB Available");
    }
}

}  // namespace

void printerInterestCallback(TBUSBPrinter& printer, Service service, IOMessage messageType,
                             std::uintptr_t messageArgument) {
    const QString description = QString::fromUtf8(printer.descriptionUTF8());
    platform::NSLog(QStringLiteral("%1 %2(%3); arg = %4\n")
                        .arg(description, LogText::messageName(messageType),
                             LogText::hex(messageType), LogText::pointer(messageArgument)));
    switch (messageType) {
        case kIOMessageServiceIsTerminated:
            platform::NSLog(QStringLiteral("%1 (device %2) was removed\n")
                                .arg(description, LogText::hex8(service)));
            // The dictionary itself, so later changes through this object still reach the store.
            TBUSBPrinter::setDeviceInfo(printer.deviceInfoDict(), printer.keyUSBdevice());
            break;
        case kIOMessageServiceIsAttemptingOpen:
            attemptingOpen(printer);
            break;
        case kIOMessageServiceWasClosed:
            wasClosed(printer);
            break;
        case kIOMessageServiceBusyStateChange:
            break;
        default:
            printer.setStatus(QStringLiteral("OK"));
            break;
    }
}
