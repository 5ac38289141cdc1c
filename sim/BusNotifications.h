#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/usb/UsbRegistry.h"
#include "sim/DeviceRecord.h"

namespace sim {

// The bus's subscribers to arrivals, departures and interest messages. Each
// event is posted to the main queue at once, so callbacks run there in the
// order the events happened. Guarded by the bus mutex; a subscriber cancelled
// before its callback runs is skipped.
class BusNotifications {
  public:
    using UsbRegistry = platform::usb::UsbRegistry;
    using Service = platform::usb::Service;
    using IOMessage = platform::usb::IOMessage;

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

    static bool matches(UsbRegistry::InterfaceMatch match, const DeviceRecord& device);

    std::shared_ptr<MatchingSubscriber> addArrivalSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<MatchingSubscriber> addDepartureSubscriber(
        UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback);
    std::shared_ptr<InterestSubscriber> addInterestSubscriber(
        Service service, UsbRegistry::InterestCallback callback);
    void remove(const MatchingSubscriber* subscriber);
    void remove(const InterestSubscriber* subscriber);

    void postArrival(const DeviceRecord& device) const;
    // kIOMessageServiceIsTerminated to the device's interest subscribers, then
    // the departure to the matching ones; the interest subscriptions end.
    void postDeparture(const DeviceRecord& device);
    void postInterest(Service service, IOMessage message) const;

  private:
    std::vector<std::shared_ptr<MatchingSubscriber>> _arrivals;
    std::vector<std::shared_ptr<MatchingSubscriber>> _departures;
    std::vector<std::shared_ptr<InterestSubscriber>> _interests;
};

}  // namespace sim
