/*
 * Keeps one shared ServiceEntry per device arrival. Each entry holds a libusb device reference for
 * its lifetime and fresh service numbers for the device and for each interface. ServiceTable finds
 * entries by libusb device pointer or by any of their services. remove marks an entry detached
 * before dropping it, so code still holding the shared pointer can tell it is gone.
 */
#include "platform/usb/libusb/ServiceTable.h"

#include <libusb.h>

#include <algorithm>

namespace platform::usb::libusb {
namespace {

// Unique in the process and never reused, like the simulated bus's, so a
// departed printer's service never names a newcomer.
Service newService() {
    // The atomic increment gives each caller a distinct value even when entries are built on
    // different threads; numbering starts at 0x5000 and only rises.
    static std::atomic<Service> next = 0x5000;
    return next++;
}

std::vector<Service> newServices(std::size_t count) {
    std::vector<Service> services(count);
    // One call per interface, so the services are distinct and ascend in interface order.
    std::generate(services.begin(), services.end(), newService);
    return services;
}

}  // namespace

// interfaceServices is sized from the member description, which is declared and therefore built
// before it; the moved-from parameter could not be used there. The reference taken here is
// released in the destructor, and copying is deleted.
ServiceEntry::ServiceEntry(std::shared_ptr<LibusbContext> usbContext, libusb_device* usbDevice,
                           DeviceDescription deviceDescription)
    : context(std::move(usbContext)),
      device(libusb_ref_device(usbDevice)),
      description(std::move(deviceDescription)),
      deviceService(newService()),
      interfaceServices(newServices(description.interfaces.size())) {}

ServiceEntry::~ServiceEntry() {
    libusb_unref_device(device);
}

const InterfaceDescription* ServiceEntry::interfaceWith(Service service) const {
    const auto found = std::find(interfaceServices.begin(), interfaceServices.end(), service);
    if (found == interfaceServices.end()) {
        return nullptr;
    }
    // The offset found in interfaceServices is the interface's index in description.interfaces.
    return &description.interfaces[static_cast<std::size_t>(found - interfaceServices.begin())];
}

std::shared_ptr<ServiceEntry> ServiceTable::add(const std::shared_ptr<LibusbContext>& context,
                                                libusb_device* device,
                                                DeviceDescription description) {
    return _entries.emplace_back(
        std::make_shared<ServiceEntry>(context, device, std::move(description)));
}

void ServiceTable::remove(const std::shared_ptr<ServiceEntry>& entry) {
    // Cleared before erasing, so a holder of this entry sees it as gone even after the table drops
    // its share.
    entry->attached = false;
    std::erase(_entries, entry);
}

std::shared_ptr<ServiceEntry> ServiceTable::withDevice(const libusb_device* device) const {
    const auto found = std::find_if(_entries.begin(), _entries.end(), [device](const auto& entry) {
        return entry->device == device;
    });
    return found == _entries.end() ? nullptr : *found;
}

std::shared_ptr<ServiceEntry> ServiceTable::withService(Service service) const {
    const auto found = std::find_if(_entries.begin(), _entries.end(), [service](const auto& entry) {
        return entry->deviceService == service || entry->interfaceWith(service) != nullptr;
    });
    return found == _entries.end() ? nullptr : *found;
}

}  // namespace platform::usb::libusb
