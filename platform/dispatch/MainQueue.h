#pragma once

#include <deque>

#include "platform/dispatch/DispatchQueue.h"

namespace platform {

// The main queue: blocks run on the main thread from the Qt event loop, one per
// posted event, in posting order. The blocks wait under our own lock and the Qt
// event only wakes the main thread, so the hand-over is visible to race
// checkers. Blocks need an application object to be run.
class MainQueue final : public DispatchQueue {
  public:
    MainQueue();

    static bool isMainThread();

  protected:
    void enqueue(Block block, Clock::time_point due) override;
    bool callerMayRunInline() const override { return isMainThread(); }

  private:
    void runNext();

    std::mutex _mutex;
    std::deque<Block> _ready;
};

}  // namespace platform
