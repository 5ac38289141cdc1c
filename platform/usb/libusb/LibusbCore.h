#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/usb/libusb/LibusbSettings.h"
#include "platform/usb/libusb/ServiceNotifications.h"
#include "platform/usb/libusb/ServiceTable.h"

namespace platform::usb::libusb {

class InterfaceClaim;
class LibusbContext;

// The state shared by the registry and its client handles: the attached
// devices and their services, the subscribers, the hot-plug registration and
// the queue that watches refused claims. One mutex guards the table and the
// subscribers; nothing that waits on libusb runs while it is held.
class LibusbCore : public std::enable_shared_from_this<LibusbCore> {
  public:
    LibusbCore(std::shared_ptr<LibusbContext> context, LibusbSettings settings);
    ~LibusbCore();
    LibusbCore(const LibusbCore&) = delete;
    LibusbCore& operator=(const LibusbCore&) = delete;

    // Registers for arrivals and departures; the devices already attached
    // have arrived when it returns.
    bool startHotplug(QString& failure);

    // Tells the user, once per arrival, that a device may not be opened.
    void reportOpenFailure(ServiceEntry& entry, IOReturn result);
    // Retries the refused claim now and then until the other holder lets go,
    // then tells the service's interest subscribers it was closed, unless a
    // client of this registry has told them so since. The watch ends early
    // when the client is gone or its wait is over.
    void watchClaim(const std::weak_ptr<InterfaceClaim>& claim,
                    const std::weak_ptr<ServiceEntry>& entry, Service service);

    // An interest message to the service's subscribers, unless its device has left.
    void postInterest(const ServiceEntry& entry, Service service, IOMessage message);

    std::mutex mutex;
    ServiceTable services;
    ServiceNotifications notifications;
    const std::shared_ptr<LibusbContext> context;

  private:
    void watchClaimAfter(const std::weak_ptr<InterfaceClaim>& claim,
                         const std::weak_ptr<ServiceEntry>& entry, Service service,
                         std::uint64_t closesBefore);
    std::uint64_t closesAnnounced(Service service);

    void deviceArrived(libusb_device* device);
    void deviceLeft(libusb_device* device);

    // kIOMessageServiceWasClosed sent so far, per interface service. Guarded by mutex.
    std::map<Service, std::uint64_t> _closesAnnounced;
    const LibusbSettings _settings;
    const std::shared_ptr<DispatchQueue> _claimWatchQueue;
};

}  // namespace platform::usb::libusb
