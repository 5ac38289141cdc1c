/*
 * Owns a libusb context and a thread that runs handleEvents from construction to destruction;
 * hot-plug events reach the listener through onHotplug and deviceChanged under _listenerMutex.
 * create checks the test variable, libusb_init and hot-plug support before building the object.
 * Destruction stops hot-plug, sets _stopping, wakes the event loop, joins the thread, and only
 * then calls libusb_exit.
 */
#include "platform/usb/libusb/LibusbContext.h"

#include <libusb.h>

#include <utility>

namespace platform::usb::libusb {
namespace {

int LIBUSB_CALL onHotplug(libusb_context* /*context*/, libusb_device* device,
                          libusb_hotplug_event event, void* context) {
    // The user data is the LibusbContext passed as this at registration.
    static_cast<LibusbContext*>(context)->deviceChanged(
        device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;  // stay registered
}

}  // namespace

std::shared_ptr<LibusbContext> LibusbContext::create(QString& failure) {
    // For tests of what the front ends say without USB; never set in use.
    if (qEnvironmentVariableIsSet(kFailInitForTestsVariable)) {
        failure = QStringLiteral("libusb could not be initialised (%1 is set)")
                      .arg(QLatin1String(kFailInitForTestsVariable));
        return nullptr;
    }
    libusb_context* context = nullptr;
    if (const int result = libusb_init(&context); result != LIBUSB_SUCCESS) {
        failure = QStringLiteral("libusb could not be initialised (%1)")
                      .arg(QString::fromUtf8(libusb_error_name(result)));
        return nullptr;
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        // The context is exited before the failure return, since no LibusbContext will own it.
        libusb_exit(context);
        failure = QStringLiteral("this libusb reports no USB hot-plug support");
        return nullptr;
    }
    return std::shared_ptr<LibusbContext>(new LibusbContext(context));
}

LibusbContext::LibusbContext(libusb_context* context)
    : _context(context), _eventThread([this] { handleEvents(); }) {}

LibusbContext::~LibusbContext() {
    stopHotplug();
    // Set before the interruption, so the loop sees it as soon as the wait it is in returns.
    _stopping = true;
    libusb_interrupt_event_handler(_context);
    _eventThread.join();
    libusb_exit(_context);
}

void LibusbContext::handleEvents() {
    while (!_stopping) {
        // The interruption at shutdown ends the wait; the time-out is only a
        // safety net.
        timeval wait{1, 0};
        // With no completion flag, the call returns after any event, the interruption or the
        // time-out, and the loop rechecks _stopping.
        libusb_handle_events_timeout_completed(_context, &wait, nullptr);
    }
}

bool LibusbContext::startHotplug(HotplugListener listener, QString& failure) {
    {
        std::lock_guard lock(_listenerMutex);
        // Stored before registering, because LIBUSB_HOTPLUG_ENUMERATE calls back for the devices
        // already attached during registration.
        _listener = std::move(listener);
    }
    int handle = 0;
    const int result = libusb_hotplug_register_callback(
        _context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
        LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, onHotplug, this, &handle);
    if (result != LIBUSB_SUCCESS) {
        failure = QStringLiteral("USB hot-plug notifications are not available (%1)")
                      .arg(QString::fromUtf8(libusb_error_name(result)));
        return false;
    }
    // Kept only on success, so stopHotplug deregisters only a callback that exists.
    _hotplugHandle = handle;
    return true;
}

void LibusbContext::stopHotplug() {
    // std::exchange clears the handle, so a second call, as from the destructor after an explicit
    // stop, deregisters nothing.
    if (const auto handle = std::exchange(_hotplugHandle, std::nullopt)) {
        libusb_hotplug_deregister_callback(_context, *handle);
    }
    // libusb may still be inside the callback; the mutex waits for it.
    std::lock_guard lock(_listenerMutex);
    _listener = nullptr;
}

void LibusbContext::deviceChanged(libusb_device* device, bool arrived) {
    // The lock is held across the call; std::mutex is not recursive, so the listener must not call
    // startHotplug or stopHotplug.
    std::lock_guard lock(_listenerMutex);
    if (_listener) {
        _listener(device, arrived);
    }
}

}  // namespace platform::usb::libusb
