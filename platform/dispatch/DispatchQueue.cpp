#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"

namespace platform {
namespace {

thread_local DispatchQueue* tlsCurrentQueue = nullptr;

std::atomic<std::size_t> busyBlocks{0};

// Counts the ends of the printers' work; a block remembers the count it was
// posted under and never runs under a later one.
std::atomic<std::uint64_t> endCount{0};

std::atomic<std::uint64_t> startedBlocks{0};

// Held by a queued block that counts as busy, so it stops counting when it has
// run or when it is dropped unrun.
struct BusyMark {
    BusyMark() { ++busyBlocks; }
    ~BusyMark() { --busyBlocks; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

struct EndWakers {
    std::mutex mutex;
    std::list<std::weak_ptr<std::function<void()>>> wakers;
};

EndWakers& endWakers() {
    // Never destroyed: a backend may let go of its waker while statics go away.
    static auto* const instance = new EndWakers;
    return *instance;
}

void wakeForEnd() {
    std::vector<std::shared_ptr<std::function<void()>>> wakers;
    {
        EndWakers& all = endWakers();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.wakers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : all.wakers) {
            if (auto waker = weak.lock()) {
                wakers.push_back(std::move(waker));
            }
        }
    }
    for (const auto& waker : wakers) {
        (*waker)();
    }
}

// How often a synchronous call that waits on another queue looks whether its
// own queue has ended meanwhile.
constexpr std::chrono::milliseconds kEndCheckInterval{20};

// A century stands for "never" and keeps the due time inside the clock's range.
constexpr std::chrono::milliseconds kLongestDelay = std::chrono::hours(24 * 365 * 100);

DispatchQueue::Clock::time_point dueAfter(std::chrono::milliseconds delay) {
    return DispatchQueue::Clock::now() + std::min(delay, kLongestDelay);
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label) : _label(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    auto queue = std::make_shared<SerialQueue>(std::move(label));
    SerialQueue::noteCreated(queue);
    return queue;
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
    // Work that goes on past the end posts nothing more anywhere.
    if (!block || currentHasEnded()) {
        return;
    }
    auto busy = delay < kBusyHorizon ? std::make_shared<BusyMark>() : nullptr;
    // Like a libdispatch block, a queued block keeps its queue alive. It is
    // released before it stops counting as busy: releasing what it holds may
    // post more.
    enqueue(
        [self = shared_from_this(), block = std::move(block), busy = std::move(busy),
         postedUnder = endCount.load()]() mutable {
            if (postedUnder == endCount.load()) {
                ++startedBlocks;
                self->runAsCurrent(block);
            }
            block = nullptr;
            busy = nullptr;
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
    // The caller's block is reached through a reference, so once the caller
    // has given up on it (its own queue ended meanwhile) it must never start.
    struct Call {
        std::mutex mutex;
        std::condition_variable changed;
        enum class Stage { waiting, running, finished, abandoned } stage = Stage::waiting;
        std::exception_ptr error;
    };
    const auto call = std::make_shared<Call>();
    async([call, &block] {
        {
            std::lock_guard lock(call->mutex);
            if (call->stage == Call::Stage::abandoned) {
                return;
            }
            call->stage = Call::Stage::running;
        }
        std::exception_ptr error;
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(call->mutex);
            call->stage = Call::Stage::finished;
            call->error = error;
        }
        call->changed.notify_all();
    });
    std::unique_lock lock(call->mutex);
    while (call->stage != Call::Stage::finished) {
        if (call->stage == Call::Stage::waiting && (hasEnded() || currentHasEnded())) {
            call->stage = Call::Stage::abandoned;
            return;
        }
        call->changed.wait_for(lock, kEndCheckInterval);
    }
    if (call->error) {
        std::rethrow_exception(call->error);
    }
}

std::uint64_t DispatchQueue::startedBlockCount() {
    return startedBlocks;
}

bool DispatchQueue::currentHasEnded() {
    const DispatchQueue* const queue = current();
    return queue != nullptr && queue->hasEnded();
}

std::shared_ptr<void> DispatchQueue::onEnd(std::function<void()> wake) {
    auto waker = std::make_shared<std::function<void()>>(std::move(wake));
    EndWakers& all = endWakers();
    std::lock_guard lock(all.mutex);
    all.wakers.push_back(waker);
    return waker;
}

bool DispatchQueue::endAll(std::chrono::milliseconds deadline) {
    const auto giveUpAt = Clock::now() + deadline;
    ++endCount;
    const auto queues = SerialQueue::living();
    for (const auto& queue : queues) {
        queue->close();
    }
    wakeForEnd();
    bool ended = true;
    for (const auto& queue : queues) {
        ended = queue->joinBy(giveUpAt) && ended;
    }
    return ended;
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
