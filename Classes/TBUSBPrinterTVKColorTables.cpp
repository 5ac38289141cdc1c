// The colour-table version and checksum queries and their sixteen properties.

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"

using protocol::ColorTableValue;
namespace Key = protocol::ColorTableKey;

// Both queries run through getColorTableValues. The completion may be null, as it is during the
// colour-table writes, where only the refreshed stored values matter.
void TBUSBPrinterTVK::getPrinterColorTableVersion(StringsBlock completion) {
    getColorTableValues(ColorTableValue::version, std::move(completion));
}

void TBUSBPrinterTVK::getPrinterColorTableChecksum(StringsBlock completion) {
    getColorTableValues(ColorTableValue::checksum, std::move(completion));
}

// One command goes out per row of the model's query plan. A printer without a known model uses the
// layout none. Each reply is stored under its row's key as it arrives, and the completion is
// called once, with the answers in arrival order, after the last expected reply. An empty plan
// sends nothing and calls no completion.
void TBUSBPrinterTVK::getColorTableValues(ColorTableValue value, StringsBlock completion) {
    const auto* model = printerModel();
    const auto plan = protocol::colorTableQueryPlan(
        model ? model->colorTables : protocol::ColorTableLayout::none, value);
    // Touched only by the reply blocks, on the main queue.
    const auto answers = std::make_shared<QStringList>();
    // This is the plan's size, captured before sending, so each reply block compares against the
    // same count whatever order the replies come in.
    const auto expected = static_cast<qsizetype>(plan.size());
    for (const protocol::ColorTableQuery& row : plan) {
        // The first block writes the row's command. The last block handles that command's reply,
        // if any, and runs on the main queue.
        sendPrinterCommand(
            [self = selfPointer(), row] { self->sendPrinterCommand(row.code, row.payload); },
            nullptr,
            [self = selfPointer(), row, answers, expected,
             completion](const std::optional<QByteArray>& reply) {
                const QString answer = protocol::colorTableAnswer(reply);
                // The key doubles as the name the change is announced under; the getters below
                // read this stored text.
                self->storeInfo(row.key, answer, row.key);
                platform::NSLog(row.logLineFor(answer));
                answers->append(answer);
                // A null completion still stores and logs every answer.
                if (answers->size() == expected && completion) {
                    completion(*answers);
                }
            });
    }
}

// These getters read only what the last queries stored; they send nothing to the printer.
std::optional<QString> TBUSBPrinterTVK::colorTableVersion() const {
    return deviceInfoDict()->stringForKey(Key::version);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion600() const {
    return deviceInfoDict()->stringForKey(Key::version600);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion610() const {
    return deviceInfoDict()->stringForKey(Key::version610);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion620() const {
    return deviceInfoDict()->stringForKey(Key::version620);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum300() const {
    return deviceInfoDict()->stringForKey(Key::checksum300);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum600() const {
    return deviceInfoDict()->stringForKey(Key::checksum600);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum610() const {
    return deviceInfoDict()->stringForKey(Key::checksum610);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum620() const {
    return deviceInfoDict()->stringForKey(Key::checksum620);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion300HD() const {
    return deviceInfoDict()->stringForKey(Key::version300HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion600HD() const {
    return deviceInfoDict()->stringForKey(Key::version600HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion610HD() const {
    return deviceInfoDict()->stringForKey(Key::version610HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableVersion620HD() const {
    return deviceInfoDict()->stringForKey(Key::version620HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum300HD() const {
    return deviceInfoDict()->stringForKey(Key::checksum300HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum600HD() const {
    return deviceInfoDict()->stringForKey(Key::checksum600HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum610HD() const {
    return deviceInfoDict()->stringForKey(Key::checksum610HD);
}
std::optional<QString> TBUSBPrinterTVK::colorTableChecksum620HD() const {
    return deviceInfoDict()->stringForKey(Key::checksum620HD);
}
