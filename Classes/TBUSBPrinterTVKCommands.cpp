// Command frames: one frame, one buffer, one bulk write.

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "history/UpdateLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/CommandFrame.h"
#include "support/KOVRIN_Log.h"

namespace {

// Where the failures are reported; the numbers name the step, as the texts
// have always done.
constexpr int kNoCommandStringLine = 486;
constexpr int kLengthFieldLine = 494;

}  // namespace

QString TBUSBPrinterTVK::internalErrorText(int line) {
    return platform::localized(QStringLiteral("Internal error L%d"))
        .replace(QLatin1StringView("%d"), QString::number(line));
}

void TBUSBPrinterTVK::errorWithString(const QString& /*message*/, std::int64_t /*code*/) {}

bool TBUSBPrinterTVK::sendPrinterCommand(PrinterCommandCode code, const QByteArray& payload) {
    // Another program's update, or one the user chose not to carry on:
    // whatever asks, nothing goes to the printer.
    if (_leftAlone) {
        platform::NSLog(QStringLiteral("not sending printer command %1 to a printer left alone")
                            .arg(LogText::orNull(stringForCommandCode(code))));
        return false;
    }
    if (const std::optional<QString> refusal = changeRefusal(protocol::commandEffect(code))) {
        platform::NSLog(QStringLiteral("not sending printer command %1: %2")
                            .arg(LogText::orNull(stringForCommandCode(code)), *refusal));
        return false;
    }
    const std::optional<protocol::CommandFrame> frame = protocol::commandFrame(code, payload);
    if (!frame) {
        platform::NSLog(
            QStringLiteral("refusing printer command %1: a payload of %2 bytes does not fit the "
                           "length field")
                .arg(LogText::orNull(stringForCommandCode(code)))
                .arg(payload.size()));
        errorWithString(internalErrorText(kLengthFieldLine), 0);
        return false;
    }
    if (!frame->commandString) {
        // Still written: a blank header the printer will ignore.
        errorWithString(internalErrorText(kNoCommandStringLine), 0);
    }
    platform::NSLog(QStringLiteral("sending printer command %1 with payload size %2")
                        .arg(LogText::orNull(frame->commandString))
                        .arg(frame->declaredLength));
    KOVRIN_Log::logData(frame->dumpedBytes());
    UpdateLog::frame(keyUSBdevice(), frame->dumpedBytes(), frame->bytes.size());
    if (!writeToInterfaceWithData(frame->bytes)) {
        const IOReturn result = writeStatus();
        platform::NSLog(
            QStringLiteral("ERROR: writeToInterfaceWithData: [%1] (%2)")
                .arg(LogText::hex(static_cast<std::uint32_t>(result)), LogText::errorName(result)));
        errorWithString(platform::localized(QStringLiteral("Communication error")), 0);
        return false;
    }
    return true;
}
