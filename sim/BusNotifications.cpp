/*
 * Posts the bus's registry notices when a device arrives or leaves. Each notice carries a matcher
 * that yields the device's single interface service for a match whose class and subclass equal the
 * device's configuration, and nothing otherwise.
 */
#include "sim/BusNotifications.h"

namespace sim {
namespace {

using platform::usb::Service;
using platform::usb::UsbRegistry;

// A simulated device has one interface.
platform::usb::RegistrySubscribers::MatchingServices matchingOf(const DeviceRecord& device) {
    return [&device](UsbRegistry::InterfaceMatch match) {
        return BusNotifications::matches(match, device)
                   ? std::vector<Service>{device.interfaceService}
                   : std::vector<Service>{};
    };
}

}  // namespace

bool BusNotifications::matches(UsbRegistry::InterfaceMatch match, const DeviceRecord& device) {
    return match.interfaceClass == device.configuration.interfaceClass &&
           match.interfaceSubClass == device.configuration.interfaceSubClass;
}

void BusNotifications::postArrival(const DeviceRecord& device) const {
    RegistrySubscribers::postArrival(matchingOf(device));
}

void BusNotifications::postDeparture(const DeviceRecord& device) {
    RegistrySubscribers::postDeparture(
        [&device](Service service) {
            // The interface and the device service both go away with a departure, so either one
            // counts as leaving.
            return service == device.interfaceService || service == device.deviceService;
        },
        matchingOf(device));
}

}  // namespace sim
