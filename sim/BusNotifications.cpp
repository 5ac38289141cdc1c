#include "sim/BusNotifications.h"

#include "platform/dispatch/DispatchQueue.h"

namespace sim {
namespace {

using platform::DispatchQueue;
using MatchingSubscribers = std::vector<std::shared_ptr<BusNotifications::MatchingSubscriber>>;

void postToMatching(const MatchingSubscribers& subscribers, const DeviceRecord& device) {
    for (const auto& subscriber : subscribers) {
        if (!BusNotifications::matches(subscriber->match, device)) {
            continue;
        }
        DispatchQueue::main()->async([subscriber, service = device.interfaceService] {
            if (subscriber->active && subscriber->callback) {
                subscriber->callback({service});
            }
        });
    }
}

template <typename Subscriber>
void eraseSubscriber(std::vector<std::shared_ptr<Subscriber>>& subscribers,
                     const Subscriber* subscriber) {
    std::erase_if(subscribers,
                  [subscriber](const auto& entry) { return entry.get() == subscriber; });
}

std::shared_ptr<BusNotifications::MatchingSubscriber> newMatchingSubscriber(
    platform::usb::UsbRegistry::InterfaceMatch match,
    platform::usb::UsbRegistry::ServicesCallback callback) {
    auto subscriber = std::make_shared<BusNotifications::MatchingSubscriber>();
    subscriber->match = match;
    subscriber->callback = std::move(callback);
    return subscriber;
}

}  // namespace

bool BusNotifications::matches(UsbRegistry::InterfaceMatch match, const DeviceRecord& device) {
    return match.interfaceClass == device.configuration.interfaceClass &&
           match.interfaceSubClass == device.configuration.interfaceSubClass;
}

std::shared_ptr<BusNotifications::MatchingSubscriber> BusNotifications::addArrivalSubscriber(
    UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback) {
    return _arrivals.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<BusNotifications::MatchingSubscriber> BusNotifications::addDepartureSubscriber(
    UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback) {
    return _departures.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<BusNotifications::InterestSubscriber> BusNotifications::addInterestSubscriber(
    Service service, UsbRegistry::InterestCallback callback) {
    auto subscriber = std::make_shared<InterestSubscriber>();
    subscriber->service = service;
    subscriber->callback = std::move(callback);
    _interests.push_back(subscriber);
    return subscriber;
}

void BusNotifications::remove(const MatchingSubscriber* subscriber) {
    eraseSubscriber(_arrivals, subscriber);
    eraseSubscriber(_departures, subscriber);
}

void BusNotifications::remove(const InterestSubscriber* subscriber) {
    eraseSubscriber(_interests, subscriber);
}

void BusNotifications::postArrival(const DeviceRecord& device) const {
    postToMatching(_arrivals, device);
}

void BusNotifications::postDeparture(const DeviceRecord& device) {
    const auto isTheDevices = [&device](const std::shared_ptr<InterestSubscriber>& subscriber) {
        return subscriber->service == device.interfaceService ||
               subscriber->service == device.deviceService;
    };
    for (const auto& subscriber : _interests) {
        if (isTheDevices(subscriber)) {
            DispatchQueue::main()->async([subscriber] {
                if (subscriber->active && subscriber->callback) {
                    subscriber->callback(subscriber->service,
                                         platform::usb::kIOMessageServiceIsTerminated, 0);
                }
            });
        }
    }
    // Services are never reused, so nothing more can reach these subscribers.
    std::erase_if(_interests, isTheDevices);
    postToMatching(_departures, device);
}

void BusNotifications::postInterest(Service service, IOMessage message) const {
    for (const auto& subscriber : _interests) {
        if (subscriber->service != service) {
            continue;
        }
        DispatchQueue::main()->async([subscriber, message] {
            if (subscriber->active && subscriber->callback) {
                subscriber->callback(subscriber->service, message, 0);
            }
        });
    }
}

}  // namespace sim
