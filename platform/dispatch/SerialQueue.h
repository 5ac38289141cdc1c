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

  protected:
    void enqueue(Block block, Clock::time_point due) override;
    bool callerMayRunInline() const override { return false; }

  private:
    // Shared with the worker, which may outlive the queue by a moment when the
    // queue's last owner lets go from inside one of its own blocks.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<Clock::time_point, Block> pending;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> _state;
    std::thread _worker;
};

}  // namespace platform
