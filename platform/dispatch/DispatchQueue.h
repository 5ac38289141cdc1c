#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

// A serial queue of blocks in the manner of libdispatch: blocks run one at a
// time in posting order. Which queue a block runs on is answered through
// queue-specific values, never by comparing threads, so a block that another
// queue runs synchronously on the main queue counts as main.
//
// The main queue runs its blocks on the main thread inside the Qt event loop;
// every other queue owns one worker thread.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
  public:
    using Block = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<DispatchQueue> createSerial(std::string label);
    static const std::shared_ptr<DispatchQueue>& main();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;
    virtual ~DispatchQueue();

    const std::string& label() const { return _label; }

    void async(Block block);
    void asyncAfter(std::chrono::milliseconds delay, Block block);
    // Runs the block on this queue and returns when it has finished. Called
    // from a block of this queue (or on the main thread for the main queue)
    // the block runs at once instead of deadlocking.
    void sync(const Block& block);

    void setSpecific(const void* key, void* value);
    void* queueSpecific(const void* key) const;
    // The value for key of the queue whose block is running in this context;
    // code on the main thread outside any block is on the main queue.
    static void* getSpecific(const void* key);
    static DispatchQueue* current();
    // Worker threads of serial queues that have not ended yet, whose queues
    // may be gone already.
    static std::size_t workerThreadCount();

    // Blocks posted to any queue that have not finished running, counting
    // those delayed by less than kBusyHorizon: work in progress. Longer
    // delays are limits and watches, which may wait for minutes. Zero means
    // nothing runs or is about to, until a device or a limit posts more.
    static constexpr std::chrono::milliseconds kBusyHorizon{1000};
    static std::size_t busyBlockCount();

    // The end of the printers' work, when a front end ends: every serial
    // queue alive now takes no more blocks and drops those waiting, what its
    // running block waits on is woken (see onEnd), and its thread is joined;
    // no block posted to any queue before the end runs after it. False when a
    // running block had not returned by the deadline.
    static bool endAll(std::chrono::milliseconds deadline);
    // True inside a block of a queue that has ended: transfers and waits give
    // up at once instead of taking their time.
    static bool currentHasEnded();
    // Blocks that have started to run on any queue since the process began.
    static std::uint64_t startedBlockCount();
    // Registers what wakes a running block's waits at the end; dropping the
    // returned token unregisters it.
    [[nodiscard]] static std::shared_ptr<void> onEnd(std::function<void()> wake);

  protected:
    explicit DispatchQueue(std::string label);

    // Runs one block as this queue's, so current() answers this queue inside it.
    void runAsCurrent(const Block& block);
    // Queues a block that already keeps this queue alive and runs as current.
    virtual void enqueue(Block block, Clock::time_point due) = 0;
    virtual bool callerMayRunInline() const = 0;
    virtual bool hasEnded() const { return false; }

  private:
    const std::string _label;
    mutable std::mutex _specificsMutex;
    std::unordered_map<const void*, void*> _specifics;
};

}  // namespace platform
