#pragma once

#include <deque>

#include "platform/dispatch/DispatchQueue.h"

class QSocketNotifier;

namespace platform {

// The main queue: blocks run on the main thread from the Qt event loop, one per
// loop iteration, in posting order. Blocks wait under our own lock and an
// eventfd wakes the loop, so nothing of ours crosses threads inside Qt, where
// race checkers cannot see the hand-over. The queue attaches itself to the
// event loop when the application object is created.
class MainQueue final : public DispatchQueue {
public:
    MainQueue();

    static bool isMainThread();
    // Called on the main thread once an application object exists.
    void attachToEventLoop();

protected:
    void enqueue(Block block, Clock::time_point due) override;
    bool callerMayRunInline() const override { return isMainThread(); }

private:
    void wakeUp() const;
    void runNext();

    const int _wakeFd;
    QSocketNotifier* _notifier = nullptr;
    std::mutex _mutex;
    std::deque<Block> _ready;
};

}  // namespace platform
