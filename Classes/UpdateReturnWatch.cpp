#include "Classes/UpdateReturnWatch.h"

#include <map>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace UpdateReturnWatch {
namespace {

// Key to the number of the wait now running; a time-out of an older wait
// finds another number and does nothing.
struct Waits {
    std::mutex mutex;
    std::map<QString, std::uint64_t> numbers;
    std::uint64_t lastNumber = 0;
};

Waits& waits() {
    static Waits waits;
    return waits;
}

// True, and the wait gone, when number is still key's wait.
bool endWait(const QString& key, std::uint64_t number) {
    Waits& all = waits();
    const std::lock_guard lock(all.mutex);
    const auto found = all.numbers.find(key);
    if (found == all.numbers.end() || found->second != number) {
        return false;
    }
    all.numbers.erase(found);
    return true;
}

}  // namespace

void expect(const QString& key, std::chrono::milliseconds limit, std::function<void()> onTimeout) {
    Waits& all = waits();
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(all.mutex);
        number = ++all.lastNumber;
        all.numbers[key] = number;
    }
    platform::DispatchQueue::main()->asyncAfter(limit, [key, number, onTimeout] {
        if (endWait(key, number) && onTimeout) {
            onTimeout();
        }
    });
}

void returned(const QString& key) {
    Waits& all = waits();
    const std::lock_guard lock(all.mutex);
    all.numbers.erase(key);
}

bool isAwaited(const QString& key) {
    Waits& all = waits();
    const std::lock_guard lock(all.mutex);
    return all.numbers.count(key) != 0;
}

}  // namespace UpdateReturnWatch
