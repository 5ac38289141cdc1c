#pragma once

#include <condition_variable>
#include <map>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

// A dispatch queue with its own worker thread. Delayed blocks wait in due-time
// order; blocks due at the same moment keep their posting order.
class SerialQueue final : public DispatchQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    // Every serial queue alive now, for the end of the program.
    static std::vector<std::shared_ptr<SerialQueue>> living();
    static void noteCreated(const std::shared_ptr<SerialQueue>& queue);

    // Takes no more blocks and drops the waiting ones; the running block, if
    // any, goes on until it returns.
    void close();
    // Joins the worker once its running block has returned, unless the
    // deadline comes first.
    bool joinBy(Clock::time_point deadline);
    bool hasEnded() const override;

  protected:
    void enqueue(Block block, Clock::time_point due) override;
    bool callerMayRunInline() const override { return false; }

  private:
    // Shared with the worker, which may outlive the queue by a moment when the
    // queue's last owner lets go from inside one of its own blocks.
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::multimap<Clock::time_point, Block> pending;
        bool stopping = false;
        bool closed = false;
        bool workerDone = false;
    };
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
    std::mutex _joinMutex;
    std::thread _worker;
};

}  // namespace platform
