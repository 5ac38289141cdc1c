#include "platform/dispatch/SerialQueue.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<std::size_t> workersRunning = 0;

}  // namespace

std::size_t DispatchQueue::workerThreadCount() {
    return workersRunning;
}

SerialQueue::SerialQueue(std::string label)
    : DispatchQueue(std::move(label)), _state(std::make_shared<State>()), _worker([state = _state] {
          work(state);
          --workersRunning;
      }) {
    ++workersRunning;
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_one();
    if (_worker.get_id() == std::this_thread::get_id()) {
        _worker.detach();
    } else {
        _worker.join();
    }
}

void SerialQueue::enqueue(Block block, Clock::time_point due) {
    {
        std::lock_guard lock(_state->mutex);
        _state->pending.emplace(due, std::move(block));
    }
    _state->wake.notify_one();
}

void SerialQueue::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->pending.empty()) {
            if (state->stopping) {
                return;
            }
            state->wake.wait(lock);
            continue;
        }
        auto next = state->pending.begin();
        if (next->first > Clock::now()) {
            state->wake.wait_until(lock, next->first);
            continue;
        }
        Block block = std::move(next->second);
        state->pending.erase(next);
        lock.unlock();
        block();
        // Releasing the block may release the queue itself; only the shared
        // state is touched from here on.
        block = nullptr;
        lock.lock();
    }
}

}  // namespace platform
