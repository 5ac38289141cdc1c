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
        self->sendPrinterCommand(kCmdTblClear);
        self->getPrinterColorTableVersion(nullptr);
        self->getPrinterColorTableChecksum(nullptr);
        const QStringList names = self->colorTableNames();
        for (const QString& name : names) {
            const QByteArray namePayload = self->paddedData(name.toUpper().toLatin1());
            // A table that cannot be read still gets its name and an empty data command.
            const QByteArray table = self->paddedColorDataForVersion(name).value_or(QByteArray());
            self->sendPrinterCommand(kCmdTblWriteVersion, namePayload);
            self->sendPrinterCommand(kCmdTblWriteColorData, table);
            self->getPrinterColorTableVersion(nullptr);
            self->getPrinterColorTableChecksum(nullptr);
        }
        self->deviceInfoDict()->setObjectForKey(int(Status::firmwareStatusTablesWritten),
                                                Status::kKey);
        if (completion) {
            completion(!names.isEmpty());
        }
    });
}
