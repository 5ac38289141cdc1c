/*
 * Keeps the shared device state in step with libusb hot-plug events and watches interface claims
 * that were refused. Hot-plug callbacks land in deviceArrived or deviceLeft, which add or drop a
 * device's entry under the core's mutex and post arrival or departure notifications. Interface
 * clients call postInterest and reportOpenFailure. A refused seize starts watchClaim, which
 * reschedules itself on a serial queue until the claim's retry reports free or over. A per-service
 * count of announced closes lets a watch skip a close that a client has already posted.
 */
#include "platform/usb/libusb/LibusbCore.h"

#include <cstdio>
#include <utility>

#include "platform/usb/libusb/InterfaceClaim.h"
#include "platform/usb/libusb/LibusbContext.h"

namespace platform::usb::libusb {

LibusbCore::LibusbCore(std::shared_ptr<LibusbContext> usbContext, LibusbSettings settings)
    : context(std::move(usbContext)),
      _settings(std::move(settings)),
      _claimWatchQueue(DispatchQueue::createSerial("tbprinters.usb.claim-watch")) {}

LibusbCore::~LibusbCore() {
    // No callback runs on a core that is gone.
    context->stopHotplug();
}

bool LibusbCore::startHotplug(QString& failure) {
    return context->startHotplug(
        [this](libusb_device* device, bool arrived) {
            if (arrived) {
                deviceArrived(device);
            } else {
                deviceLeft(device);
            }
        },
        failure);
}

void LibusbCore::deviceArrived(libusb_device* device) {
    DeviceDescription description;
    // The descriptors are read before the lock is taken, so the libusb reads never hold up other
    // users of the mutex.
    if (describeDevice(device, description) != kIOReturnSuccess) {
        return;  // gone again before it could be read
    }
    std::lock_guard lock(mutex);
    // The first pass at registration and a pending event may both report it.
    if (services.withDevice(device)) {
        return;
    }
    // Posted while still under the lock that the registry takes to scan entries and add a
    // subscriber. A new subscriber therefore sees the device either in its present list or in this
    // arrival, never in both.
    notifications.postArrival(*services.add(context, device, std::move(description)));
}

void LibusbCore::deviceLeft(libusb_device* device) {
    std::shared_ptr<ServiceEntry> entry;  // outlives the lock: its end calls libusb
    std::lock_guard lock(mutex);
    entry = services.withDevice(device);
    if (!entry) {
        return;
    }
    services.remove(entry);
    notifications.postDeparture(*entry);
}

void LibusbCore::reportOpenFailure(ServiceEntry& entry, IOReturn result) {
    if (result != kIOReturnNotPrivileged) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        // exchange stores true and returns the old value, so only the first refusal gets past this
        // check. The flag lives on the entry, so a new arrival starts out unreported.
        if (std::exchange(entry.openFailureReported, true)) {
            return;
        }
    }
    const QString line =
        QStringLiteral(
            "No permission to open the USB printer at %1: install the udev rule %2 (see "
            "\"Real printers and permissions\" in the README) and plug the printer in again.")
            .arg(entry.description.displayName(), QString::fromLatin1(kUdevRuleName));
    if (_settings.reportProblem) {
        _settings.reportProblem(line);
    } else {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    }
}

void LibusbCore::postInterest(const ServiceEntry& entry, Service service, IOMessage message) {
    std::lock_guard lock(mutex);
    if (!entry.attached) {
        return;
    }
    if (message == kIOMessageServiceWasClosed) {
        // Counted under the same lock as the post, so a watch that compares counts sees every
        // close a client announced.
        ++_closesAnnounced[service];
    }
    notifications.postInterest(service, message);
}

std::uint64_t LibusbCore::closesAnnounced(Service service) {
    std::lock_guard lock(mutex);
    const auto found = _closesAnnounced.find(service);
    return found == _closesAnnounced.end() ? 0 : found->second;
}

void LibusbCore::watchClaim(const std::weak_ptr<InterfaceClaim>& claim,
                            const std::weak_ptr<ServiceEntry>& entry, Service service) {
    // The count is taken before the first retry, so any close announced afterwards shows up as a
    // difference.
    watchClaimAfter(claim, entry, service, closesAnnounced(service));
}

void LibusbCore::watchClaimAfter(const std::weak_ptr<InterfaceClaim>& claim,
                                 const std::weak_ptr<ServiceEntry>& entry, Service service,
                                 std::uint64_t closesBefore) {
    // The blocks hold the core weakly: a watch never keeps the registry alive.
    _claimWatchQueue->asyncAfter(_settings.claimRetryInterval, [weakCore = weak_from_this(), claim,
                                                                entry, service, closesBefore] {
        const auto core = weakCore.lock();
        const auto client = claim.lock();
        if (!core || !client) {
            return;
        }
        switch (client->retry()) {
            case InterfaceClaim::Retry::keepWaiting:
                core->watchClaimAfter(claim, entry, service, closesBefore);
                break;
            case InterfaceClaim::Retry::free: {
                // A holder inside the application has said so as it closed.
                const auto attached = entry.lock();
                // Example: the watch began with closesBefore 2, and a client then closed the
                // interface, raising the count to 3. The counts differ, so nothing is posted and
                // subscribers do not hear the close twice.
                if (attached && core->closesAnnounced(service) == closesBefore) {
                    core->postInterest(*attached, service, kIOMessageServiceWasClosed);
                }
                break;
            }
            case InterfaceClaim::Retry::over:
                break;
        }
    });
}

}  // namespace platform::usb::libusb
