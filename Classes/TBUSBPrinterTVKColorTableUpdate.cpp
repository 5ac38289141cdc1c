// Writing the colour tables after the new firmware runs: clear, then per
// table its name and its data, the displayed versions and checksums
// refreshed after each.

#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"

namespace Status = FirmwareUpdateStatus;

void TBUSBPrinterTVK::updateColorTables(std::function<void(bool tablesSent)> completion) {
    updateColorTables(std::move(completion), nullptr);
}

void TBUSBPrinterTVK::updateColorTables(std::function<void(bool tablesSent)> completion,
                                        Block stopped) {
    if (!verifyFirmwareArchive()) {
        platform::NSLog(QStringLiteral("failed to verify firmware archive"));
        if (stopped) {
            stopped();
        }
        return;
    }
    openInterface([self = selfPointer(), completion, stopped](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            if (stopped) {
                stopped();
            }
            return;
        }
        self->waitForPrinterStatusCode(Status::kReadyStatus);
        self->setOverridePrinterStatus(QStringLiteral("Updating color tables ..."));
        bool sent = self->sendPrinterCommand(kCmdTblClear);
        self->getPrinterColorTableVersion(nullptr);
        self->getPrinterColorTableChecksum(nullptr);
        const QStringList names = self->colorTableNames();
        for (const QString& name : names) {
            const QByteArray namePayload = self->paddedData(name.toUpper().toLatin1());
            // A table that cannot be read still gets its name and an empty data command.
            const QByteArray table = self->paddedColorDataForVersion(name).value_or(QByteArray());
            sent = self->sendPrinterCommand(kCmdTblWriteVersion, namePayload) && sent;
            sent = self->sendPrinterCommand(kCmdTblWriteColorData, table) && sent;
            self->getPrinterColorTableVersion(nullptr);
            self->getPrinterColorTableChecksum(nullptr);
        }
        // A printer that left half-way took the last write it saw without
        // a word; one that still answers had them all.
        sent = sent && self->inlineGetPrinterStatus().has_value();
        if (sent) {
            self->deviceInfoDict()->setObjectForKey(int(Status::firmwareStatusTablesWritten),
                                                    Status::kKey);
        } else {
            // The stored status stays, so the printer's next return sends them again.
            platform::NSLog(QStringLiteral("the color tables were not all sent"));
        }
        if (completion) {
            completion(sent && !names.isEmpty());
        }
    });
}
