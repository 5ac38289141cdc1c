#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/usb/UsbRegistry.h"

namespace platform::usb {

// A registry's subscribers to arrivals, departures and interest messages.
// Each event is posted to the main queue as it happens, so callbacks run
// there in the order of the events; a subscriber cancelled before its
// callback runs is skipped. Guarded by the owning registry's mutex.
class RegistrySubscribers {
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
    // The interface services of the arriving or departing device that a match takes.
    using MatchingServices = std::function<std::vector<Service>(UsbRegistry::InterfaceMatch match)>;

    std::shared_ptr<MatchingSubscriber> addArrivalSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<MatchingSubscriber> addDepartureSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<InterestSubscriber> addInterestSubscriber(
        Service service, UsbRegistry::InterestCallback callback);
    void remove(const MatchingSubscriber* subscriber);
    void remove(const InterestSubscriber* subscriber);

    void postArrival(const MatchingServices& matching) const;
    // kIOMessageServiceIsTerminated to the interest subscribers of the
    // device's services, then the departure to the matching ones; those
    // interest subscriptions end, as services are never reused.
    void postDeparture(const std::function<bool(Service service)>& isTheDevices,
                       const MatchingServices& matching);
    void postInterest(Service service, IOMessage message) const;

  private:
    std::vector<std::shared_ptr<MatchingSubscriber>> _arrivals;
    std::vector<std::shared_ptr<MatchingSubscriber>> _departures;
    std::vector<std::shared_ptr<InterestSubscriber>> _interests;
};

}  // namespace platform::usb
