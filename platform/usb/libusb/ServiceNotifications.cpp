#include "platform/usb/libusb/ServiceNotifications.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"

namespace platform::usb::libusb {
namespace {

using MatchingSubscribers = std::vector<std::shared_ptr<ServiceNotifications::MatchingSubscriber>>;

void postToMatching(const MatchingSubscribers& subscribers, const ServiceEntry& entry) {
    for (const auto& subscriber : subscribers) {
        const std::vector<Service> services =
            ServiceNotifications::matching(subscriber->match, entry);
        if (services.empty()) {
            continue;
        }
        DispatchQueue::main()->async([subscriber, services] {
            if (subscriber->active) {
                subscriber->callback(services);
            }
        });
    }
}

void postToInterest(const std::shared_ptr<ServiceNotifications::InterestSubscriber>& subscriber,
                    IOMessage message) {
    DispatchQueue::main()->async([subscriber, message] {
        if (subscriber->active) {
            subscriber->callback(subscriber->service, message, 0);
        }
    });
}

std::shared_ptr<ServiceNotifications::MatchingSubscriber> newMatchingSubscriber(
    UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback) {
    auto subscriber = std::make_shared<ServiceNotifications::MatchingSubscriber>();
    subscriber->match = match;
    subscriber->callback = std::move(callback);
    return subscriber;
}

template <typename Subscriber>
void eraseSubscriber(std::vector<std::shared_ptr<Subscriber>>& subscribers,
                     const Subscriber* subscriber) {
    std::erase_if(subscribers,
                  [subscriber](const auto& entry) { return entry.get() == subscriber; });
}

}  // namespace

std::vector<Service> ServiceNotifications::matching(UsbRegistry::InterfaceMatch match,
                                                    const ServiceEntry& entry) {
    std::vector<Service> services;
    const auto& interfaces = entry.description.interfaces;
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        if (interfaces[i].interfaceClass == match.interfaceClass &&
            interfaces[i].interfaceSubClass == match.interfaceSubClass) {
            services.push_back(entry.interfaceServices[i]);
        }
    }
    return services;
}

std::shared_ptr<ServiceNotifications::MatchingSubscriber>
ServiceNotifications::addArrivalSubscriber(UsbRegistry::InterfaceMatch match,
                                           UsbRegistry::ServicesCallback callback) {
    return _arrivals.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<ServiceNotifications::MatchingSubscriber>
ServiceNotifications::addDepartureSubscriber(UsbRegistry::InterfaceMatch match,
                                             UsbRegistry::ServicesCallback callback) {
    return _departures.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<ServiceNotifications::InterestSubscriber>
ServiceNotifications::addInterestSubscriber(Service service,
                                            UsbRegistry::InterestCallback callback) {
    auto subscriber = std::make_shared<InterestSubscriber>();
    subscriber->service = service;
    subscriber->callback = std::move(callback);
    return _interests.emplace_back(std::move(subscriber));
}

void ServiceNotifications::remove(const MatchingSubscriber* subscriber) {
    eraseSubscriber(_arrivals, subscriber);
    eraseSubscriber(_departures, subscriber);
}

void ServiceNotifications::remove(const InterestSubscriber* subscriber) {
    eraseSubscriber(_interests, subscriber);
}

void ServiceNotifications::postArrival(const ServiceEntry& entry) const {
    postToMatching(_arrivals, entry);
}

void ServiceNotifications::postDeparture(const ServiceEntry& entry) {
    const auto isTheEntrys = [&entry](const std::shared_ptr<InterestSubscriber>& subscriber) {
        return subscriber->service == entry.deviceService ||
               entry.interfaceWith(subscriber->service) != nullptr;
    };
    for (const auto& subscriber : _interests) {
        if (isTheEntrys(subscriber)) {
            postToInterest(subscriber, kIOMessageServiceIsTerminated);
        }
    }
    // Services are never reused, so nothing more can reach these subscribers.
    std::erase_if(_interests, isTheEntrys);
    postToMatching(_departures, entry);
}

void ServiceNotifications::postInterest(Service service, IOMessage message) const {
    for (const auto& subscriber : _interests) {
        if (subscriber->service == service) {
            postToInterest(subscriber, message);
        }
    }
}

}  // namespace platform::usb::libusb
