#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/usb/UsbRegistry.h"
#include "platform/usb/libusb/ServiceTable.h"

namespace platform::usb::libusb {

// The subscribers to arrivals, departures and interest messages. Each event
// is posted to the main queue as it happens, so callbacks run there in the
// order of the events; a subscriber cancelled before its callback runs is
// skipped. Guarded by the registry's mutex.
class ServiceNotifications {
  public:
    struct MatchingSubscriber {
        UsbRegistry::InterfaceMatch match;
        UsbRegistry::ServicesCallback callback;
        std::atomic<bool> active = true;
    };
    struct InterestSubscriber {
        Service service = 0;
        UsbRegistry::InterestCallback callback;
        std::atomic<bool> active = true;
    };

    // The entry's interface services that the match takes.
    static std::vector<Service> matching(UsbRegistry::InterfaceMatch match,
                                         const ServiceEntry& entry);

    std::shared_ptr<MatchingSubscriber> addArrivalSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<MatchingSubscriber> addDepartureSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<InterestSubscriber> addInterestSubscriber(
        Service service, UsbRegistry::InterestCallback callback);
    void remove(const MatchingSubscriber* subscriber);
    void remove(const InterestSubscriber* subscriber);

    void postArrival(const ServiceEntry& entry) const;
    // kIOMessageServiceIsTerminated to the entry's interest subscribers, then
    // the departure to the matching ones; the interest subscriptions end.
    void postDeparture(const ServiceEntry& entry);
    void postInterest(Service service, IOMessage message) const;

  private:
    std::vector<std::shared_ptr<MatchingSubscriber>> _arrivals;
    std::vector<std::shared_ptr<MatchingSubscriber>> _departures;
    std::vector<std::shared_ptr<InterestSubscriber>> _interests;
};

}  // namespace platform::usb::libusb
