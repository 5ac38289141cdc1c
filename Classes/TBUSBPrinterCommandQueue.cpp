// The printer command queue: its tags, the helpers that run a block on the
// right queue, and the two command operations.

#include <mutex>

#include "Classes/AssertionHandler.h"
#include "Classes/LogText.h"
#include "Classes/TBUSBPrinter.h"
#include "history/UpdateLog.h"
#include "platform/foundation/SystemLog.h"

using platform::DispatchQueue;

namespace {

// Queue tags are addresses of private bytes: one key for every printer queue,
// one for the main queue.
const char kPrinterCommandQueueKey = 0;
// The two tags must be separate objects so that their addresses differ; only the addresses are
// compared.
const char kMainQueueSpecificKey = 0;

// Reports a missing block through handleAssertionFailure with the Objective-C style method name
// and the caller's source location, then returns to the caller either way.
void assertCommandBlock(const TBUSBPrinter::Block& commandBlock, const char* method,
                        std::source_location location = std::source_location::current()) {
    if (!commandBlock) {
        handleAssertionFailure(method, QStringLiteral("you must supply a commandBlock"), location);
    }
}

}  // namespace

void TBUSBPrinter::initialize() {
    static std::once_flag tagged;
    // call_once lets isMainQueue call this on every check. The tag's value is the main queue's own
    // pointer, which isMainQueue compares against.
    std::call_once(tagged, [] {
        const auto& main = DispatchQueue::main();
        main->setSpecific(mainQueueSpecificKey(), main.get());
    });
}

const void* TBUSBPrinter::mainQueueSpecificKey() {
    return &kMainQueueSpecificKey;
}

bool TBUSBPrinter::isMainQueue() {
    initialize();
    // getSpecific yields the tag of the queue now running, so this matches only on the main queue.
    return DispatchQueue::getSpecific(mainQueueSpecificKey()) == DispatchQueue::main().get();
}

const void* TBUSBPrinter::printerCommandQueueKey() const {
    return &kPrinterCommandQueueKey;
}

std::shared_ptr<DispatchQueue> TBUSBPrinter::printerCommandQueue() const {
    std::lock_guard lock(_handlesMutex);
    return _printerCommandQueue;
}

bool TBUSBPrinter::isPrinterCommandQueue() const {
    const auto queue = printerCommandQueue();
    // Every printer queue shares one key but stores its own address as the value, so this tells
    // this printer's queue from another printer's. With no queue yet it answers true, so blocks
    // run inline instead of reaching a null queue.
    return !queue || DispatchQueue::getSpecific(printerCommandQueueKey()) == queue.get();
}

void TBUSBPrinter::createPrinterCommandQueue(const std::optional<QString>& manufacturer,
                                             const std::optional<QString>& model,
                                             const std::optional<QString>& serialNumber) {
    // Missing manufacturer, model or serial parts are rendered by LogText::orNull, so the label is
    // always made.
    const QString label = QStringLiteral("com.kovrin.printer.%1.%2.%3")
                              .arg(LogText::orNull(manufacturer), LogText::orNull(model),
                                   LogText::orNull(serialNumber));
    auto queue = DispatchQueue::createSerial(label.toStdString());
    platform::NSLog(
        QStringLiteral("printer command queue:%1").arg(QString::fromStdString(queue->label())));
    queue->setSpecific(printerCommandQueueKey(), queue.get());
    UpdateLog::tagQueue(*queue, keyUSBdevice());
    // The queue is published last, after it is tagged, so no thread sees an untagged queue.
    std::lock_guard lock(_handlesMutex);
    _printerCommandQueue = std::move(queue);
}

void TBUSBPrinter::performInlineOnCommandQueue(const Block& block) {
    if (!block) {
        return;
    }
    if (isPrinterCommandQueue()) {
        block();
        return;
    }
    // Capturing shared_from_this keeps the printer alive until the block runs, which needs the
    // object to live in a shared_ptr.
    printerCommandQueue()->async([self = shared_from_this(), block] { block(); });
}

void TBUSBPrinter::performSyncOnMainQueue(const Block& block) {
    if (!block) {
        return;
    }
    if (isMainQueue()) {
        block();
    } else {
        // The caller waits until the main queue has run the block.
        DispatchQueue::main()->sync(block);
    }
}

void TBUSBPrinter::sendNoReplyPrinterCommand(const Block& commandBlock) {
    assertCommandBlock(commandBlock, "-[TBUSBPrinter sendNoReplyPrinterCommand:]");
    performInlineOnCommandQueue(commandBlock);
}

void TBUSBPrinter::sendPrinterCommand(const Block& commandBlock,
                                      const std::shared_ptr<DispatchQueue>& replyQueue,
                                      const ReplyBlock& replyBlock) {
    assertCommandBlock(commandBlock, "-[TBUSBPrinter sendPrinterCommand:replyQueue:reply:]");
    // Frame and reply back to back, with no hop between write and read.
    performInlineOnCommandQueue([self = shared_from_this(), commandBlock, replyQueue, replyBlock] {
        commandBlock();
        const std::optional<QByteArray> reply = self->printerReply();
        if (!replyBlock) {
            return;
        }
        const auto commandQueue = self->printerCommandQueue();
        // Already on the command queue, so the reply is delivered at once and stays ahead of
        // commands queued later.
        if (replyQueue && replyQueue == commandQueue) {
            replyBlock(reply);
            return;
        }
        (replyQueue ? replyQueue : DispatchQueue::main())->async([replyBlock, reply] {
            replyBlock(reply);
        });
    });
}
