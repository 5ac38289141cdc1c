#include "platform/dispatch/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {
namespace {

std::atomic<std::size_t> workersRunning = 0;

struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<SerialQueue>> queues;
};

Registry& registry() {
    // Never destroyed: queues may be created and ended while statics go away.
    static auto* const instance = new Registry;
    return *instance;
}

}  // namespace

std::size_t DispatchQueue::workerThreadCount() {
    return workersRunning;
}

SerialQueue::SerialQueue(std::string label)
    : DispatchQueue(std::move(label)), _state(std::make_shared<State>()), _worker([state = _state] {
          work(state);
          --workersRunning;
          {
              std::lock_guard lock(state->mutex);
              state->workerDone = true;
          }
          state->wake.notify_all();
      }) {
    ++workersRunning;
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    _state->wake.notify_all();
    std::lock_guard joining(_joinMutex);
    if (!_worker.joinable()) {
        return;
    }
    bool overdue = false;
    {
        std::lock_guard lock(_state->mutex);
        overdue = _state->closed && !_state->workerDone;
    }
    // An ended queue whose block outran the end's deadline is not waited for
    // without a limit: the program is ending anyway.
    if (overdue || _worker.get_id() == std::this_thread::get_id()) {
        _worker.detach();
    } else {
        _worker.join();
    }
}

void SerialQueue::noteCreated(const std::shared_ptr<SerialQueue>& queue) {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.queues, [](const auto& weak) { return weak.expired(); });
    all.queues.push_back(queue);
}

std::vector<std::shared_ptr<SerialQueue>> SerialQueue::living() {
    Registry& all = registry();
    std::lock_guard lock(all.mutex);
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (const auto& weak : all.queues) {
        if (auto queue = weak.lock()) {
            queues.push_back(std::move(queue));
        }
    }
    return queues;
}

void SerialQueue::close() {
    std::multimap<Clock::time_point, Block> dropped;
    {
        std::lock_guard lock(_state->mutex);
        _state->closed = true;
        dropped.swap(_state->pending);
    }
    _state->wake.notify_all();
    // Released outside the lock: what the blocks held may post more, which
    // this queue now refuses.
    dropped.clear();
}

bool SerialQueue::joinBy(Clock::time_point deadline) {
    {
        std::unique_lock lock(_state->mutex);
        if (!_state->wake.wait_until(lock, deadline, [this] { return _state->workerDone; })) {
            return false;
        }
    }
    std::lock_guard joining(_joinMutex);
    if (_worker.joinable() && _worker.get_id() != std::this_thread::get_id()) {
        _worker.join();
    }
    return true;
}

bool SerialQueue::hasEnded() const {
    std::lock_guard lock(_state->mutex);
    return _state->closed;
}

void SerialQueue::enqueue(Block block, Clock::time_point due) {
    {
        std::lock_guard lock(_state->mutex);
        if (!_state->closed) {
            _state->pending.emplace(due, std::move(block));
        }
    }
    _state->wake.notify_all();
    // A refused block is released here, outside the lock.
}

void SerialQueue::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->closed) {
            return;
        }
        if (state->pending.empty()) {
            if (state->stopping) {
                return;
            }
            state->wake.wait(lock);
            continue;
        }
        auto next = state->pending.begin();
        if (next->first > Clock::now()) {
            // A copy: the wait reads its deadline again after waking, when
            // an end may have dropped the block's node.
            const Clock::time_point due = next->first;
            state->wake.wait_until(lock, due);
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
