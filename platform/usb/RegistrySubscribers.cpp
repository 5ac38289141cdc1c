/*
 * Holds three lists of shared subscriber records and turns registry events into tasks on the main
 * queue. Each task captures the subscriber's shared pointer, so the record outlives removal from
 * its list. The task checks the active flag when it runs, so a subscriber cleared before then is
 * skipped. A departure first notifies and drops the device's interest subscribers, then notifies
 * the departure subscribers.
 */
#include "platform/usb/RegistrySubscribers.h"

#include "platform/dispatch/DispatchQueue.h"

namespace platform::usb {
namespace {

using MatchingSubscribers = std::vector<std::shared_ptr<RegistrySubscribers::MatchingSubscriber>>;

void postToMatching(const MatchingSubscribers& subscribers,
                    const RegistrySubscribers::MatchingServices& matching) {
    for (const auto& subscriber : subscribers) {
        // The services are worked out per subscriber from its own match. A subscriber whose match
        // takes none gets no task.
        std::vector<Service> services = matching(subscriber->match);
        if (services.empty()) {
            continue;
        }
        // Each subscriber's task owns its own services list.
        DispatchQueue::main()->async([subscriber, services = std::move(services)] {
            if (subscriber->active && subscriber->callback) {
                subscriber->callback(services);
            }
        });
    }
}

void postToInterest(const std::shared_ptr<RegistrySubscribers::InterestSubscriber>& subscriber,
                    IOMessage message) {
    DispatchQueue::main()->async([subscriber, message] {
        if (subscriber->active && subscriber->callback) {
            // Interest messages posted here always carry argument 0.
            subscriber->callback(subscriber->service, message, 0);
        }
    });
}

std::shared_ptr<RegistrySubscribers::MatchingSubscriber> newMatchingSubscriber(
    UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback) {
    auto subscriber = std::make_shared<RegistrySubscribers::MatchingSubscriber>();
    subscriber->match = match;
    subscriber->callback = std::move(callback);
    return subscriber;
}

template <typename Subscriber>
void eraseSubscriber(std::vector<std::shared_ptr<Subscriber>>& subscribers,
                     const Subscriber* subscriber) {
    // Records are matched by address. Removing one that is not in the list does nothing.
    std::erase_if(subscribers,
                  [subscriber](const auto& entry) { return entry.get() == subscriber; });
}

}  // namespace

std::shared_ptr<RegistrySubscribers::MatchingSubscriber> RegistrySubscribers::addArrivalSubscriber(
    UsbRegistry::InterfaceMatch match, UsbRegistry::ServicesCallback callback) {
    // The caller keeps a copy of the shared pointer to cancel with later.
    return _arrivals.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<RegistrySubscribers::MatchingSubscriber>
RegistrySubscribers::addDepartureSubscriber(UsbRegistry::InterfaceMatch match,
                                            UsbRegistry::ServicesCallback callback) {
    return _departures.emplace_back(newMatchingSubscriber(match, std::move(callback)));
}

std::shared_ptr<RegistrySubscribers::InterestSubscriber> RegistrySubscribers::addInterestSubscriber(
    Service service, UsbRegistry::InterestCallback callback) {
    auto subscriber = std::make_shared<InterestSubscriber>();
    subscriber->service = service;
    subscriber->callback = std::move(callback);
    return _interests.emplace_back(std::move(subscriber));
}

// A matching subscriber may be in either list, so both are searched.
void RegistrySubscribers::remove(const MatchingSubscriber* subscriber) {
    eraseSubscriber(_arrivals, subscriber);
    eraseSubscriber(_departures, subscriber);
}

void RegistrySubscribers::remove(const InterestSubscriber* subscriber) {
    eraseSubscriber(_interests, subscriber);
}

void RegistrySubscribers::postArrival(const MatchingServices& matching) const {
    postToMatching(_arrivals, matching);
}

void RegistrySubscribers::postDeparture(const std::function<bool(Service service)>& isTheDevices,
                                        const MatchingServices& matching) {
    const auto subscribedToTheDevice = [&](const std::shared_ptr<InterestSubscriber>& subscriber) {
        return isTheDevices(subscriber->service);
    };
    for (const auto& subscriber : _interests) {
        if (subscribedToTheDevice(subscriber)) {
            // Terminated messages are posted before the departure, so on the main queue interest
            // callbacks run before departure callbacks.
            postToInterest(subscriber, kIOMessageServiceIsTerminated);
        }
    }
    // Tasks already posted for the erased subscribers still run, since each task holds its own
    // pointer.
    std::erase_if(_interests, subscribedToTheDevice);
    postToMatching(_departures, matching);
}

void RegistrySubscribers::postInterest(Service service, IOMessage message) const {
    for (const auto& subscriber : _interests) {
        // Every subscriber to exactly this service gets the message; with none, nothing is posted.
        if (subscriber->service == service) {
            postToInterest(subscriber, message);
        }
    }
}

}  // namespace platform::usb
