/*
 * Turns one service entry's arrival or departure into subscriber notifications. Both hand
 * RegistrySubscribers a matcher that picks the entry's interface services whose class and subclass
 * equal a subscription's.
 */
#include "platform/usb/libusb/ServiceNotifications.h"

namespace platform::usb::libusb {

std::vector<Service> ServiceNotifications::matching(UsbRegistry::InterfaceMatch match,
                                                    const ServiceEntry& entry) {
    std::vector<Service> services;
    const auto& interfaces = entry.description.interfaces;
    // The same index works in both vectors because interfaceServices is built parallel to
    // description.interfaces. Every matching interface is added, so one match can yield several
    // services or none.
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        if (interfaces[i].interfaceClass == match.interfaceClass &&
            interfaces[i].interfaceSubClass == match.interfaceSubClass) {
            services.push_back(entry.interfaceServices[i]);
        }
    }
    return services;
}

void ServiceNotifications::postArrival(const ServiceEntry& entry) const {
    RegistrySubscribers::postArrival(
        [&entry](UsbRegistry::InterfaceMatch match) { return matching(match, entry); });
}

void ServiceNotifications::postDeparture(const ServiceEntry& entry) {
    // The first callback tells whether a service belongs to this entry, either as its device
    // service or as one of its interface services.
    RegistrySubscribers::postDeparture(
        [&entry](Service service) {
            return service == entry.deviceService || entry.interfaceWith(service) != nullptr;
        },
        [&entry](UsbRegistry::InterfaceMatch match) { return matching(match, entry); });
}

}  // namespace platform::usb::libusb
