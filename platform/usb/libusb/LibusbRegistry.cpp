/*
 * Puts the platform's registry interface over a shared LibusbCore. create builds the libusb
 * context and the core, then starts hot-plug, and returns null with a reason when either step
 * fails. Each query and factory looks the service up in the core's table under its mutex,
 * releasing the lock before building a handle or a subscription. Subscriptions cancel through a
 * closure that marks the subscriber inactive and, while the core exists, removes it from the
 * core's notifications. Handles hold the core and their entry by shared pointer.
 */
#include "platform/usb/libusb/LibusbRegistry.h"

#include "platform/usb/libusb/LibusbContext.h"
#include "platform/usb/libusb/LibusbCore.h"
#include "platform/usb/libusb/LibusbDevice.h"
#include "platform/usb/libusb/LibusbInterface.h"

namespace platform::usb::libusb {

std::shared_ptr<LibusbRegistry> LibusbRegistry::create(QString& failure, LibusbSettings settings) {
    auto context = LibusbContext::create(failure);
    // failure goes to both steps, so the reason comes from whichever step failed.
    if (!context) {
        return nullptr;
    }
    auto core = std::make_shared<LibusbCore>(std::move(context), std::move(settings));
    if (!core->startHotplug(failure)) {
        return nullptr;
    }
    // The constructor is private, which rules out make_shared, hence the plain new.
    return std::shared_ptr<LibusbRegistry>(new LibusbRegistry(std::move(core)));
}

// Handles and subscriptions hold the core, so they outlive the registry safely.
LibusbRegistry::~LibusbRegistry() = default;

template <typename Subscriber>
Subscription LibusbRegistry::cancelling(std::shared_ptr<Subscriber> subscriber) const {
    // The core is held weakly, so a subscription kept around does not keep the core alive.
    return Subscription([weakCore = std::weak_ptr(_core), subscriber] {
        // Marked inactive even when the core is already gone.
        subscriber->active = false;
        if (const auto core = weakCore.lock()) {
            std::lock_guard lock(core->mutex);
            core->notifications.remove(subscriber.get());
        }
    });
}

UsbRegistry::MatchingRegistration LibusbRegistry::addInterfaceMatchedNotification(
    InterfaceMatch match, ServicesCallback matched) {
    std::unique_lock lock(_core->mutex);
    MatchingRegistration registration;
    // The present services are collected under the same lock that adds the subscriber. An arrival
    // therefore reaches this caller exactly once, either here or through a later callback.
    for (const auto& entry : _core->services.entries()) {
        const auto services = ServiceNotifications::matching(match, *entry);
        registration.present.insert(registration.present.end(), services.begin(), services.end());
    }
    auto subscriber = _core->notifications.addArrivalSubscriber(match, std::move(matched));
    lock.unlock();
    registration.subscription = cancelling(std::move(subscriber));
    return registration;
}

Subscription LibusbRegistry::addInterfaceTerminatedNotification(InterfaceMatch match,
                                                                ServicesCallback terminated) {
    std::unique_lock lock(_core->mutex);
    auto subscriber = _core->notifications.addDepartureSubscriber(match, std::move(terminated));
    lock.unlock();
    return cancelling(std::move(subscriber));
}

IOReturn LibusbRegistry::addInterestNotification(Service service, InterestCallback callback,
                                                 Subscription& registration) {
    std::unique_lock lock(_core->mutex);
    // Interest can be registered only on a service of a device that is still attached.
    if (!_core->services.withService(service)) {
        return kIOReturnNoDevice;
    }
    auto subscriber = _core->notifications.addInterestSubscriber(service, std::move(callback));
    lock.unlock();
    registration = cancelling(std::move(subscriber));
    return kIOReturnSuccess;
}

IOReturn LibusbRegistry::createInterfaceInterface(Service interfaceService,
                                                  std::shared_ptr<UsbInterface>& handle) {
    std::unique_lock lock(_core->mutex);
    auto entry = _core->services.withService(interfaceService);
    // A device service is found by withService but has no interface, so it fails here.
    if (!entry || entry->interfaceWith(interfaceService) == nullptr) {
        return kIOReturnNoDevice;
    }
    lock.unlock();
    // The entry's shared pointer moves into the handle, which keeps the entry alive after a
    // departure.
    handle = std::make_shared<LibusbInterface>(_core, std::move(entry), interfaceService);
    return kIOReturnSuccess;
}

IOReturn LibusbRegistry::createDeviceInterface(Service deviceService,
                                               std::shared_ptr<UsbDevice>& handle) {
    std::unique_lock lock(_core->mutex);
    auto entry = _core->services.withService(deviceService);
    // Likewise, an interface service is refused when a device is asked for.
    if (!entry || entry->deviceService != deviceService) {
        return kIOReturnNoDevice;
    }
    lock.unlock();
    handle = std::make_shared<LibusbDevice>(_core, std::move(entry));
    return kIOReturnSuccess;
}

QString LibusbRegistry::serviceClassName(Service service) {
    std::lock_guard lock(_core->mutex);
    const auto entry = _core->services.withService(service);
    if (!entry) {
        // An unknown or departed service gets an empty name.
        return {};
    }
    // Any service of an entry other than its device service is an interface.
    return entry->deviceService == service ? QStringLiteral("IOUSBDevice")
                                           : QStringLiteral("IOUSBInterface");
}

}  // namespace platform::usb::libusb
