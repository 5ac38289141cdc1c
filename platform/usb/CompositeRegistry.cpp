/*
 * Joins several member registries into one by giving every (member index, member service) pair a
 * composite service number from a shared map. The numbers start at 0x100 and only grow.
 * Notifications from members pass through wrappers that translate member services into composite
 * ones before the caller's callback sees them. Calls that take a service translate it back to find
 * the member and its own service. Interface handles are wrapped so that getDevice also answers in
 * composite numbers. The map is held by shared pointer, so handles and callbacks keep it alive.
 */
#include "platform/usb/CompositeRegistry.h"

#include <map>
#include <mutex>
#include <optional>

namespace platform::usb {

// The composite's services and the members' services they stand for. Kept
// for the life of the composite: a device object may still ask about a
// departed service, and a few bytes per arrival are cheap.
class CompositeRegistry::ServiceMap {
  public:
    // Index into the composite's member list, and that member's own service number.
    struct MemberService {
        std::size_t member = 0;
        Service service = 0;
    };

    Service toComposite(std::size_t member, Service service) {
        // Service 0 is passed through as 0 and never entered in the map, so toMember(0) finds
        // nothing.
        if (service == 0) {
            return 0;
        }
        std::lock_guard lock(_mutex);
        // The same pair always gets the number it got first, and a new pair takes _next. For
        // example, (0, 0x1234) gets 0x100, then (1, 0x1234) gets 0x101, and (0, 0x1234) again
        // returns 0x100.
        auto [found, added] = _fromMember.try_emplace({member, service}, _next);
        if (added) {
            _toMember[_next] = {member, service};
            ++_next;
        }
        return found->second;
    }

    // Results keep the input order, one per service; each lookup takes the lock on its own.
    std::vector<Service> toComposite(std::size_t member, const std::vector<Service>& services) {
        std::vector<Service> mapped;
        mapped.reserve(services.size());
        for (const Service service : services) {
            mapped.push_back(toComposite(member, service));
        }
        return mapped;
    }

    // A number never handed out gives nullopt, which callers turn into kIOReturnNoDevice or an
    // empty class name.
    std::optional<MemberService> toMember(Service service) const {
        std::lock_guard lock(_mutex);
        const auto found = _toMember.find(service);
        if (found == _toMember.end()) {
            return std::nullopt;
        }
        return found->second;
    }

  private:
    // Guards both maps and _next so the two directions stay in step. It is mutable so the const
    // lookup can lock it.
    mutable std::mutex _mutex;
    // Entries are never erased, so a number once given keeps its meaning for the life of the map.
    Service _next = 0x100;
    std::map<std::pair<std::size_t, Service>, Service> _fromMember;
    std::map<Service, MemberService> _toMember;
};

namespace {

// A member's interface handle that names the composite's services.
class CompositeInterface final : public UsbInterface {
  public:
    CompositeInterface(std::shared_ptr<UsbInterface> interface,
                       std::shared_ptr<CompositeRegistry::ServiceMap> services, std::size_t member)
        : _interface(std::move(interface)), _services(std::move(services)), _member(member) {}

    // Only the device service needs translating. On failure, device is left untouched and the
    // member's result is returned.
    IOReturn getDevice(Service& device) override {
        Service memberDevice = 0;
        const IOReturn result = _interface->getDevice(memberDevice);
        if (result == kIOReturnSuccess) {
            device = _services->toComposite(_member, memberDevice);
        }
        return result;
    }

    // The remaining calls carry no service numbers, so they forward to the member's handle
    // unchanged.
    IOReturn getInterfaceClass(std::uint8_t& value) override {
        return _interface->getInterfaceClass(value);
    }
    IOReturn getInterfaceSubClass(std::uint8_t& value) override {
        return _interface->getInterfaceSubClass(value);
    }
    IOReturn getDeviceVendor(std::uint16_t& vendor) override {
        return _interface->getDeviceVendor(vendor);
    }
    IOReturn getDeviceProduct(std::uint16_t& product) override {
        return _interface->getDeviceProduct(product);
    }
    IOReturn getLocationID(std::uint32_t& locationID) override {
        return _interface->getLocationID(locationID);
    }
    IOReturn getConfigurationValue(std::uint8_t& value) override {
        return _interface->getConfigurationValue(value);
    }
    IOReturn getInterfaceNumber(std::uint8_t& number) override {
        return _interface->getInterfaceNumber(number);
    }
    IOReturn getAlternateSetting(std::uint8_t& setting) override {
        return _interface->getAlternateSetting(setting);
    }
    IOReturn usbInterfaceOpenSeize() override { return _interface->usbInterfaceOpenSeize(); }
    IOReturn usbInterfaceClose() override { return _interface->usbInterfaceClose(); }
    IOReturn getNumEndpoints(std::uint8_t& count) override {
        return _interface->getNumEndpoints(count);
    }
    IOReturn getPipeProperties(std::uint8_t pipeRef, PipeProperties& properties) override {
        return _interface->getPipeProperties(pipeRef, properties);
    }
    IOReturn writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                         std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override {
        return _interface->writePipeTO(pipeRef, data, size, noDataTimeout, completionTimeout);
    }
    IOReturn readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                        std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override {
        return _interface->readPipeTO(pipeRef, data, size, noDataTimeout, completionTimeout);
    }
    IOReturn controlRequestTO(DeviceRequest& request) override {
        return _interface->controlRequestTO(request);
    }
    IOReturn clearPipeStallBothEnds(std::uint8_t pipeRef) override {
        return _interface->clearPipeStallBothEnds(pipeRef);
    }

  private:
    const std::shared_ptr<UsbInterface> _interface;
    // Sharing the map keeps getDevice translating even after the registry itself is destroyed.
    const std::shared_ptr<CompositeRegistry::ServiceMap> _services;
    const std::size_t _member;
};

UsbRegistry::ServicesCallback mappingServices(
    std::shared_ptr<CompositeRegistry::ServiceMap> services, std::size_t member,
    UsbRegistry::ServicesCallback callback) {
    // The member index is captured so the member's services map to the right pairs before reaching
    // the caller's callback.
    return [services = std::move(services), member,
            callback = std::move(callback)](const std::vector<Service>& memberServices) {
        callback(services->toComposite(member, memberServices));
    };
}

Subscription allOf(std::vector<Subscription> subscriptions) {
    // The returned Subscription's action clears the shared vector, destroying every member
    // subscription together.
    auto held = std::make_shared<std::vector<Subscription>>(std::move(subscriptions));
    return Subscription([held] { held->clear(); });
}

}  // namespace

// The order of members fixes the member index used in every pair.
CompositeRegistry::CompositeRegistry(std::vector<std::shared_ptr<UsbRegistry>> members)
    : _members(std::move(members)), _services(std::make_shared<ServiceMap>()) {}

CompositeRegistry::~CompositeRegistry() = default;

UsbRegistry::MatchingRegistration CompositeRegistry::addInterfaceMatchedNotification(
    InterfaceMatch match, ServicesCallback matched) {
    MatchingRegistration registration;
    std::vector<Subscription> subscriptions;
    for (std::size_t member = 0; member < _members.size(); ++member) {
        // Each member's callback is wrapped with its own index, and every member is given the same
        // match.
        auto memberRegistration = _members[member]->addInterfaceMatchedNotification(
            match, mappingServices(_services, member, matched));
        // Services already present are numbered here if new. A service that both is present and is
        // later reported through the callback gets the same number both times.
        const auto present = _services->toComposite(member, memberRegistration.present);
        // The present list holds member 0's services first, then each later member's in turn.
        registration.present.insert(registration.present.end(), present.begin(), present.end());
        subscriptions.push_back(std::move(memberRegistration.subscription));
    }
    registration.subscription = allOf(std::move(subscriptions));
    return registration;
}

Subscription CompositeRegistry::addInterfaceTerminatedNotification(InterfaceMatch match,
                                                                   ServicesCallback terminated) {
    std::vector<Subscription> subscriptions;
    for (std::size_t member = 0; member < _members.size(); ++member) {
        subscriptions.push_back(_members[member]->addInterfaceTerminatedNotification(
            match, mappingServices(_services, member, terminated)));
    }
    return allOf(std::move(subscriptions));
}

IOReturn CompositeRegistry::addInterestNotification(Service service, InterestCallback callback,
                                                    Subscription& registration) {
    const auto memberService = _services->toMember(service);
    if (!memberService) {
        return kIOReturnNoDevice;
    }
    return _members[memberService->member]->addInterestNotification(
        memberService->service,
        [service, callback = std::move(callback)](Service, IOMessage message,
                                                  std::uintptr_t argument) {
            // The member's service argument is ignored; the caller sees the composite number it
            // subscribed with.
            callback(service, message, argument);
        },
        registration);
}

IOReturn CompositeRegistry::createInterfaceInterface(Service interfaceService,
                                                     std::shared_ptr<UsbInterface>& handle) {
    const auto memberService = _services->toMember(interfaceService);
    if (!memberService) {
        return kIOReturnNoDevice;
    }
    std::shared_ptr<UsbInterface> memberHandle;
    const IOReturn result = _members[memberService->member]->createInterfaceInterface(
        memberService->service, memberHandle);
    // Only a successful call that yields a handle is wrapped; otherwise handle is left as it was.
    if (result == kIOReturnSuccess && memberHandle) {
        handle = std::make_shared<CompositeInterface>(std::move(memberHandle), _services,
                                                      memberService->member);
    }
    return result;
}

IOReturn CompositeRegistry::createDeviceInterface(Service deviceService,
                                                  std::shared_ptr<UsbDevice>& handle) {
    const auto memberService = _services->toMember(deviceService);
    if (!memberService) {
        return kIOReturnNoDevice;
    }
    // The member's device handle is passed back as it is.
    return _members[memberService->member]->createDeviceInterface(memberService->service, handle);
}

QString CompositeRegistry::serviceClassName(Service service) {
    const auto memberService = _services->toMember(service);
    if (!memberService) {
        return {};
    }
    // The class name comes from the member that owns the service.
    return _members[memberService->member]->serviceClassName(memberService->service);
}

}  // namespace platform::usb
