/*
 * Holds one cancel function and calls it at most once: on reset, on destruction, or when another
 * subscription is moved in over it. A move leaves the source empty, so one observation is never
 * cancelled twice.
 */
#pragma once

#include <functional>
#include <utility>

namespace platform {

// Ends an observation when it goes out of scope (or on reset()).
class [[nodiscard]] Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        // The function is cleared before it is called, so a cancel that reaches back into this
        // subscription finds it already inactive.
        if (auto cancel = std::exchange(_cancel, {})) {
            cancel();
        }
    }
    bool active() const { return static_cast<bool>(_cancel); }

  private:
    std::function<void()> _cancel;
};

}  // namespace platform
