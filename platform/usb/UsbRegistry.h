#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Subscription.h"
#include "platform/usb/IOMessage.h"
#include "platform/usb/UsbDevice.h"
#include "platform/usb/UsbInterface.h"

namespace platform::usb {

// The USB registry of one backend: which interfaces are attached, handles to
// them, and notifications of their arrival, departure and interest messages.
// Every callback runs on the main queue.
class UsbRegistry {
public:
    using ServicesCallback = std::function<void(const std::vector<Service>& services)>;
    using InterestCallback =
        std::function<void(Service service, IOMessage message, std::uintptr_t argument)>;

    struct InterfaceMatch {
        std::uint8_t interfaceClass = 0;
        std::uint8_t interfaceSubClass = 0;
    };
    struct MatchingRegistration {
        Subscription subscription;
        // The matching interfaces attached at registration, for the caller to
        // handle at once.
        std::vector<Service> present;
    };

    UsbRegistry() = default;
    UsbRegistry(const UsbRegistry&) = delete;
    UsbRegistry& operator=(const UsbRegistry&) = delete;
    virtual ~UsbRegistry() = default;

    virtual MatchingRegistration addInterfaceMatchedNotification(InterfaceMatch match,
                                                                 ServicesCallback matched) = 0;
    // Departing interfaces carry the service they arrived with.
    virtual Subscription addInterfaceTerminatedNotification(InterfaceMatch match,
                                                            ServicesCallback terminated) = 0;
    virtual IOReturn addInterestNotification(Service service, InterestCallback callback,
                                             Subscription& registration) = 0;

    // A new client handle to an interface service (its own open state).
    virtual IOReturn createInterfaceInterface(Service interfaceService,
                                              std::shared_ptr<UsbInterface>& handle) = 0;
    virtual IOReturn createDeviceInterface(Service deviceService,
                                           std::shared_ptr<UsbDevice>& handle) = 0;
    virtual QString serviceClassName(Service service) = 0;
};

}  // namespace platform::usb
