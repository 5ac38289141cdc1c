// The reply channel and the printer status.

#include <chrono>
#include <utility>

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/UpdateLimits.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/PrinterReply.h"
#include "protocol/StatusText.h"

namespace {

// Passed to internalErrorText when readReply reports a length field that is too long; the text it
// yields goes to errorWithString with a code of 0.
constexpr int kReplyTooLongLine = 2111;
const QString kNoAnswerTitle = QStringLiteral("The printer does not answer");

}  // namespace

// protocol::readReply drives the read lambda below for each size it needs. The result is
// reply.value, whatever it holds, even when lengthTooLong also raises the internal error.
std::optional<QByteArray> TBUSBPrinterTVK::printerReply() {
    const QString device = QString::fromUtf8(descriptionUTF8());
    // True only until the first read, so only that read is logged. std::exchange returns true once
    // and leaves false, and the log comes before the read's success is checked.
    bool lengthField = true;
    const auto read = [&](std::uint32_t size) -> std::optional<QByteArray> {
        std::uint32_t received = 0;
        const std::optional<QByteArray> bytes = interfaceReadDataOfSize(size, received);
        if (std::exchange(lengthField, false)) {
            platform::NSLog(
                QStringLiteral("reading backchannel for %1 bytes on %2").arg(received).arg(device));
        }
        // A failed read logs the name of readStatus() and hands nullopt back to readReply.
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

// Attempt 1 with a deadline of now plus UpdateLimits::restart(). Each retry carries the same
// deadline and a count one higher, so the whole series shares that one window.
void TBUSBPrinterTVK::getPrinterStatus(StatusBlock completion) {
    getPrinterStatus(std::move(completion),
                     platform::DispatchQueue::Clock::now() + UpdateLimits::restart(), 1);
}

void TBUSBPrinterTVK::getPrinterStatus(StatusBlock completion,
                                       platform::DispatchQueue::Clock::time_point giveUpAt,
                                       int attempt) {
    // An interface that does not open ends the request here: completion is not called and no retry
    // is posted.
    openInterface([self = selfPointer(), completion, giveUpAt, attempt](IOReturn result) {
        if (result != platform::usb::kIOReturnSuccess) {
            return;
        }
        const std::weak_ptr<TBUSBPrinterTVK> weak = self;
        // The first block sends kCmdStatus. The third block receives the reply, and the strong
        // self it captures keeps the printer alive until that reply is handled.
        self->sendPrinterCommand(
            [self] { self->sendPrinterCommand(kCmdStatus); }, nullptr,
            [self, weak, completion, giveUpAt, attempt](const std::optional<QByteArray>& reply) {
                // Text in the reply sets the displayed status through stringForMVStatusString,
                // while completion, where there is one, gets the raw status code.
                if (const std::optional<QString> status = protocol::replyText(reply)) {
                    self->setPrinterStatus(stringForMVStatusString(*status));
                    if (completion) {
                        completion(*status);
                    }
                    return;
                }
                // Once givesUp says so from the attempt count and the deadline, no retry is posted
                // and completion is never called.
                if (UpdateLimits::givesUp(attempt, giveUpAt)) {
                    platform::NSLog(QStringLiteral("no printer status reply after %1 attempts; "
                                                   "stopped asking")
                                        .arg(attempt));
                    self->statusNeverAnswered();
                    return;
                }
                platform::NSLog(QStringLiteral(
                    "Received a null printer status reply ... will try again later"));
                // Posted rather than slept, so the window goes on. The retry
                // holds the printer weakly (and so must completion): one that
                // nobody holds any longer is not asked again, nor one that
                // has left the bus.
                platform::DispatchQueue::main()->asyncAfter(
                    UpdateLimits::kRetryPause, [weak, completion, giveUpAt, attempt] {
                        if (const auto printer = weak.lock();
                            printer && printer->deviceObject() != 0) {
                            // The same deadline goes with attempt + 1, so a later attempt can
                            // still give up on time.
                            printer->getPrinterStatus(completion, giveUpAt, attempt + 1);
                        }
                    });
            });
    });
}

// The interface is closed even when no update runs. During an update, betweenRestarts chooses the
// advice, and postUpdateEvent turns the failure into a wait if the printer is between restarts.
void TBUSBPrinterTVK::statusNeverAnswered() {
    closeInterface(nullptr);
    if (!printerUpdate()->running()) {
        return;
    }
    const QString whatNow =
        betweenRestarts()
            ? QStringLiteral("Power-cycle the printer. The update goes on when it returns.")
            : QStringLiteral("Power-cycle the printer and start the update again.");
    showAlertWithTitle(kNoAnswerTitle, whatNow, std::nullopt, nullptr);
    postUpdateEvent(
        FirmwareUpdateProgress::Event::failed,
        platform::localized(kNoAnswerTitle) + QStringLiteral(". ") + platform::localized(whatNow));
}

// The status code is ignored; the block only gives the interface back once a reply has come. If
// the printer has gone by then, nothing is closed here.
void TBUSBPrinterTVK::updatePrinterStatus() {
    getPrinterStatus([weak = weakSelfPointer()](const QString&) {
        if (const auto self = weak.lock()) {
            self->closeInterface(nullptr);
        }
    });
}
