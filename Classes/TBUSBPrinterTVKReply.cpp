// The reply channel and the printer status.

#include <chrono>
#include <utility>

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/PrinterReply.h"
#include "protocol/StatusText.h"

namespace {

constexpr int kReplyTooLongLine = 2111;
constexpr std::chrono::milliseconds kStatusRetryDelay{250};

}  // namespace

std::optional<QByteArray> TBUSBPrinterTVK::printerReply() {
    const QString device = QString::fromUtf8(descriptionUTF8());
    bool lengthField = true;
    const auto read = [&](std::uint32_t size) -> std::optional<QByteArray> {
        std::uint32_t received = 0;
        const std::optional<QByteArray> bytes = interfaceReadDataOfSize(size, received);
        if (std::exchange(lengthField, false)) {
            platform::NSLog(
                QStringLiteral("reading backchannel for %1 bytes on %2").arg(received).arg(device));
        }
        if (!bytes) {
            platform::NSLog(QStringLiteral("bad read (%1) on backchannel of %2")
                                .arg(LogText::errorName(readStatus()), device));
            return std::nullopt;
        }
        // Only what the read delivered, whatever the rest of the buffer holds.
        return bytes->left(received);
    };
    const protocol::ReplyReading reply = protocol::readReply(read);
    if (reply.lengthTooLong) {
        errorWithString(internalErrorText(kReplyTooLongLine), 0);
    }
    return reply.value;
}

void TBUSBPrinterTVK::getPrinterStatus(StatusBlock completion) {
    openInterface([self = selfPointer(), completion](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            return;
        }
        const std::weak_ptr<TBUSBPrinterTVK> weak = self;
        self->sendPrinterCommand(
            [self] { self->sendPrinterCommand(kCmdStatus); }, nullptr,
            [self, weak, completion](const std::optional<QByteArray>& reply) {
                if (const std::optional<QString> status = protocol::replyText(reply)) {
                    self->setPrinterStatus(stringForMVStatusString(*status));
                    if (completion) {
                        completion(*status);
                    }
                    return;
                }
                platform::NSLog(QStringLiteral(
                    "Received a null printer status reply ... will try again later"));
                // Posted rather than slept, so the window goes on. The retry
                // holds the printer weakly (and so must completion): one that
                // nobody holds any longer is not asked again, nor one that
                // has left the bus.
                platform::DispatchQueue::main()->asyncAfter(kStatusRetryDelay, [weak, completion] {
                    if (const auto printer = weak.lock(); printer && printer->deviceObject() != 0) {
                        printer->getPrinterStatus(completion);
                    }
                });
            });
    });
}

void TBUSBPrinterTVK::updatePrinterStatus() {
    getPrinterStatus(nullptr);
}
