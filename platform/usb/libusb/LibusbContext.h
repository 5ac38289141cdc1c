#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct libusb_context;
struct libusb_device;

namespace platform::usb::libusb {

// One libusb context and the backend thread that handles its events:
// hot-plug callbacks and transfer completions run there, never on the main
// thread. Everything that holds a libusb object holds the context too, so
// libusb is shut down only after the last of them is gone.
class LibusbContext {
  public:
    // Set in the environment, it makes create fail as when libusb cannot
    // start: for tests only.
    static constexpr const char* kFailInitForTestsVariable = "TB_TEST_LIBUSB_INIT_FAILS";

    // The context with its thread running; none, with the reason in failure,
    // when libusb cannot start.
    static std::shared_ptr<LibusbContext> create(QString& failure);
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    libusb_context* get() const { return _context; }

    // Told of every device that arrives or leaves, on whichever thread
    // handles libusb's events; the devices already attached arrive before
    // startHotplug returns.
    using HotplugListener = std::function<void(libusb_device* device, bool arrived)>;
    bool startHotplug(HotplugListener listener, QString& failure);
    // Once it returns, the listener is neither running nor called again.
    void stopHotplug();
    // For libusb's callback.
    void deviceChanged(libusb_device* device, bool arrived);

  private:
    explicit LibusbContext(libusb_context* context);
    void handleEvents();

    libusb_context* const _context;
    std::atomic<bool> _stopping = false;
    std::thread _eventThread;
    // Held while the listener runs.
    std::mutex _listenerMutex;
    HotplugListener _listener;
    std::optional<int> _hotplugHandle;
};

}  // namespace platform::usb::libusb
