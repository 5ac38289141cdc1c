#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"

namespace platform {
namespace {

thread_local DispatchQueue* tlsCurrentQueue = nullptr;

std::atomic<std::size_t> busyBlocks{0};

// A century stands for "never" and keeps the due time inside the clock's range.
constexpr std::chrono::milliseconds kLongestDelay = std::chrono::hours(24 * 365 * 100);

DispatchQueue::Clock::time_point dueAfter(std::chrono::milliseconds delay) {
    return DispatchQueue::Clock::now() + std::min(delay, kLongestDelay);
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label) : _label(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::main() {
    // Never destroyed: blocks may still be posted while statics go away.
    static const auto* const queue =
        new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

DispatchQueue* DispatchQueue::current() {
    if (tlsCurrentQueue != nullptr) {
        return tlsCurrentQueue;
    }
    return MainQueue::isMainThread() ? main().get() : nullptr;
}

void DispatchQueue::runAsCurrent(const Block& block) {
    DispatchQueue* const previous = tlsCurrentQueue;
    tlsCurrentQueue = this;
    struct Restore {
        DispatchQueue* previous;
        ~Restore() { tlsCurrentQueue = previous; }
    } restore{previous};
    block();
}

void DispatchQueue::async(Block block) {
    asyncAfter(std::chrono::milliseconds(0), std::move(block));
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
    if (!block) {
        return;
    }
    const bool busy = delay < kBusyHorizon;
    if (busy) {
        ++busyBlocks;
    }
    // Like a libdispatch block, a queued block keeps its queue alive. It is
    // released before it stops counting as busy: releasing what it holds may
    // post more.
    enqueue(
        [self = shared_from_this(), block = std::move(block), busy]() mutable {
            self->runAsCurrent(block);
            block = nullptr;
            if (busy) {
                --busyBlocks;
            }
        },
        dueAfter(delay));
}

std::size_t DispatchQueue::busyBlockCount() {
    return busyBlocks;
}

void DispatchQueue::sync(const Block& block) {
    if (!block) {
        return;
    }
    if (current() == this || callerMayRunInline()) {
        runAsCurrent(block);
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&block, &done] {
        try {
            block();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void DispatchQueue::setSpecific(const void* key, void* value) {
    std::lock_guard lock(_specificsMutex);
    if (value == nullptr) {
        _specifics.erase(key);
    } else {
        _specifics[key] = value;
    }
}

void* DispatchQueue::queueSpecific(const void* key) const {
    std::lock_guard lock(_specificsMutex);
    const auto found = _specifics.find(key);
    return found == _specifics.end() ? nullptr : found->second;
}

void* DispatchQueue::getSpecific(const void* key) {
    const DispatchQueue* const queue = current();
    return queue == nullptr ? nullptr : queue->queueSpecific(key);
}

}  // namespace platform
