// Writing the colour tables after the new firmware runs: clear, then per
// table its name and its data, the displayed versions and checksums
// refreshed after each.

#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"

namespace Status = FirmwareUpdateStatus;

void TBUSBPrinterTVK::updateColorTables(std::function<void(bool tablesSent)> completion) {
    updateColorTables(
        [completion = std::move(completion)](const QStringList& tablesSent) {
            if (completion) {
                completion(!tablesSent.isEmpty());
            }
        },
        nullptr);
}

void TBUSBPrinterTVK::updateColorTables(
    std::function<void(const QStringList& tablesSent)> completion,
    std::function<void(const QString& refusal)> stopped) {
    // Every table in hand before the printer's tables are cleared; what is
    // sent is what was checked.
    const CheckedUpdateFiles checked = checkedUpdateFiles();
    if (!checked.files) {
        platform::NSLog(QStringLiteral("failed to verify firmware archive"));
        if (stopped) {
            stopped(checked.refusal);
        }
        return;
    }
    openInterface([self = selfPointer(), completion, stopped,
                   tables = checked.files->colorTables](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            if (stopped) {
                stopped(QString());
            }
            return;
        }
        self->waitForPrinterStatusCode(Status::kReadyStatus);
        self->setOverridePrinterStatus(QStringLiteral("Updating color tables ..."));
        bool sent = self->sendPrinterCommand(kCmdTblClear);
        self->getPrinterColorTableVersion(nullptr);
        self->getPrinterColorTableChecksum(nullptr);
        QStringList names;
        for (const auto& [name, table] : tables) {
            platform::NSLog(QStringLiteral("got data of length %1 for file at path %2")
                                .arg(table.size())
                                .arg(name));
            names.append(name.toUpper());
            const QByteArray namePayload = self->paddedData(names.last().toLatin1());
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
            // Should the ending never reach the history, the next start
            // still knows that nothing is owed.
            self->noteUpdateHistoryStatus(Status::firmwareStatusTablesWritten);
        } else {
            // The stored status stays, so the printer's next return sends them again.
            platform::NSLog(QStringLiteral("the color tables were not all sent"));
        }
        if (completion) {
            completion(sent ? names : QStringList());
        }
    });
}
