#include "frontend/EndOfPrinterWork.h"

#include "Classes/PrinterUpdate.h"
#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

bool endPrinterWork(TBPrinters& controller) {
    const auto printers = controller.printers();
    controller.prepareForTermination();
    if (platform::DispatchQueue::endAll(kEndOfPrinterWorkDeadline)) {
        // The kernel gives a released interface back to no driver by itself.
        for (const auto& printer : printers) {
            printer->giveBackInterfaceAtEnd();
        }
        PrinterUpdate::leaveAll();
        return true;
    }
    // Work still running may still write to a printer: its lock stays held
    // until the process is gone.
    platform::NSLog(QStringLiteral("The printers' work did not end within %1 s.")
                        .arg(kEndOfPrinterWorkDeadline.count()));
    return false;
}
