/*
 * Implements the platform USB registry over a shared BusCore. Attaching adds a DeviceRecord and
 * wraps it in a SimulatedDevice. Registry calls look up an attached record by service and make
 * interface or device handles bound to that record's current arrival. Subscriptions register with
 * the core's notifications. Every operation here takes the core mutex, and a subscription's cancel
 * reaches the core only through a weak pointer.
 */
#include "sim/SimulatedUsbBus.h"

#include <atomic>

#include "sim/BusCore.h"
#include "sim/ModelIdentities.h"
#include "sim/SimulatedDeviceInterface.h"
#include "sim/SimulatedInterface.h"

namespace sim {

using namespace platform::usb;

namespace {

QString newSerialNumber() {
    // This counter is process-wide, not per bus. It is atomic so that concurrent attaches get
    // distinct numbers, giving SIM000001, SIM000002 and so on.
    static std::atomic<int> next = 1;
    return QStringLiteral("SIM%1").arg(next++, 6, 10, QLatin1Char('0'));
}

}  // namespace

SimulatedUsbBus::SimulatedUsbBus(BusSettings settings)
    : _core(std::make_shared<BusCore>(settings)) {}

// Handles and subscriptions hold the core, so they outlive the bus safely.
SimulatedUsbBus::~SimulatedUsbBus() = default;

BusSettings SimulatedUsbBus::settings() const {
    std::lock_guard lock(_core->mutex);
    return _core->settings;
}

void SimulatedUsbBus::setSettings(const BusSettings& settings) {
    std::lock_guard lock(_core->mutex);
    _core->settings = settings;
}

std::shared_ptr<SimulatedDevice> SimulatedUsbBus::attach(DeviceConfiguration configuration,
                                                         std::shared_ptr<DeviceFunction> function) {
    std::lock_guard lock(_core->mutex);
    return std::make_shared<SimulatedDevice>(
        _core, _core->addDevice(std::move(configuration), std::move(function)));
}

std::shared_ptr<SimulatedDevice> SimulatedUsbBus::attachModel(
    const QString& model, std::shared_ptr<DeviceFunction> function) {
    // A serial number is drawn even for an unknown model, so the counter advances in that case
    // too.
    auto identity = modelIdentity(model, newSerialNumber());
    if (!identity) {
        return nullptr;
    }
    DeviceConfiguration configuration;
    configuration.identity = std::move(*identity);
    return attach(std::move(configuration), std::move(function));
}

template <typename Subscriber>
platform::Subscription SimulatedUsbBus::cancelling(std::shared_ptr<Subscriber> subscriber) const {
    // active is cleared even when the core is gone. The weak pointer keeps the subscription from
    // holding the core alive.
    return platform::Subscription([weakCore = std::weak_ptr(_core), subscriber] {
        subscriber->active = false;
        if (const auto core = weakCore.lock()) {
            std::lock_guard lock(core->mutex);
            core->notifications.remove(subscriber.get());
        }
    });
}

UsbRegistry::MatchingRegistration SimulatedUsbBus::addInterfaceMatchedNotification(
    InterfaceMatch match, ServicesCallback matched) {
    std::unique_lock lock(_core->mutex);
    MatchingRegistration registration;
    // The snapshot of present devices and the new subscriber are taken under one lock hold, so no
    // arrival can fall between them.
    for (const auto& device : _core->devices) {
        if (device->attached && BusNotifications::matches(match, *device)) {
            registration.present.push_back(device->interfaceService);
        }
    }
    auto subscriber = _core->notifications.addArrivalSubscriber(match, std::move(matched));
    lock.unlock();
    registration.subscription = cancelling(std::move(subscriber));
    return registration;
}

platform::Subscription SimulatedUsbBus::addInterfaceTerminatedNotification(
    InterfaceMatch match, ServicesCallback terminated) {
    std::unique_lock lock(_core->mutex);
    auto subscriber = _core->notifications.addDepartureSubscriber(match, std::move(terminated));
    lock.unlock();
    return cancelling(std::move(subscriber));
}

IOReturn SimulatedUsbBus::addInterestNotification(Service service, InterestCallback callback,
                                                  platform::Subscription& registration) {
    std::unique_lock lock(_core->mutex);
    // Interest can be registered only on a service of an attached device.
    if (!_core->attachedDeviceWith(service)) {
        return kIOReturnNoDevice;
    }
    auto subscriber = _core->notifications.addInterestSubscriber(service, std::move(callback));
    lock.unlock();
    registration = cancelling(std::move(subscriber));
    return kIOReturnSuccess;
}

IOReturn SimulatedUsbBus::createInterfaceInterface(Service interfaceService,
                                                   std::shared_ptr<UsbInterface>& handle) {
    std::lock_guard lock(_core->mutex);
    const auto device = _core->attachedDeviceWith(interfaceService);
    // The service must be the device's interface service. Passing its device service gives
    // kIOReturnNoDevice.
    if (!device || device->interfaceService != interfaceService) {
        return kIOReturnNoDevice;
    }
    handle = std::make_shared<SimulatedInterface>(_core, device, device->arrival);
    // The handle's destructor undoes this count.
    ++device->clientHandles;
    return kIOReturnSuccess;
}

IOReturn SimulatedUsbBus::createDeviceInterface(Service deviceService,
                                                std::shared_ptr<UsbDevice>& handle) {
    std::lock_guard lock(_core->mutex);
    const auto device = _core->attachedDeviceWith(deviceService);
    if (!device || device->deviceService != deviceService) {
        return kIOReturnNoDevice;
    }
    handle = std::make_shared<SimulatedDeviceInterface>(_core, device, device->arrival);
    ++device->clientHandles;
    return kIOReturnSuccess;
}

QString SimulatedUsbBus::serviceClassName(Service service) {
    std::lock_guard lock(_core->mutex);
    const auto device = _core->attachedDeviceWith(service);
    if (!device) {
        return {};
    }
    // Any attached service that is not the interface service is the device service.
    return device->interfaceService == service ? QStringLiteral("IOUSBInterface")
                                               : QStringLiteral("IOUSBDevice");
}

}  // namespace sim
