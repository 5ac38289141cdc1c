#include "Classes/UpdateReturnWatch.h"

#include <map>

#include "platform/dispatch/DispatchQueue.h"

namespace UpdateReturnWatch {
namespace {

// Key to the number of the wait now running; a time-out of an older wait
// finds another number and does nothing.
std::map<QString, std::uint64_t>& waits() {
    static std::map<QString, std::uint64_t> waits;
    return waits;
}

std::uint64_t nextWaitNumber() {
    static std::uint64_t number = 0;
    return ++number;
}

}  // namespace

void expect(const QString& key, std::chrono::milliseconds limit, std::function<void()> onTimeout) {
    const std::uint64_t number = nextWaitNumber();
    waits()[key] = number;
    platform::DispatchQueue::main()->asyncAfter(limit, [key, number, onTimeout] {
        const auto found = waits().find(key);
        if (found == waits().end() || found->second != number) {
            return;
        }
        waits().erase(found);
        if (onTimeout) {
            onTimeout();
        }
    });
}

void returned(const QString& key) {
    waits().erase(key);
}

bool isAwaited(const QString& key) {
    return waits().count(key) != 0;
}

}  // namespace UpdateReturnWatch
