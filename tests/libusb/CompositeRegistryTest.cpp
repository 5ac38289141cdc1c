// Several registries as one: two simulated buses behind a composite, as the
// front ends put simulated printers beside the real ones.

#include <gtest/gtest.h>

#include <set>

#include "LibusbTest.h"
#include "platform/usb/CompositeRegistry.h"
#include "sim/SimulatedUsbBus.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnNoDevice;
using platform::usb::kIOReturnSuccess;

// Two simulated buses, first and second in that order, behind one CompositeRegistry. The composite
// hands out service numbers of its own and maps them to the members' services.
class CompositeRegistryTest : public ::testing::Test {
  protected:
    // Turns a services callback into one Event per service, each with message 0, so matched and
    // terminated notifications can be compared with interest messages.
    platform::usb::UsbRegistry::ServicesCallback recorder(Event::Kind kind) {
        return [this, kind](const std::vector<Service>& services) {
            for (const Service service : services) {
                events.push_back({kind, service, 0});
            }
        };
    }
    // Goes through the composite, not the member, so a composite service must reach the member
    // device's interface.
    std::uint32_t locationOf(Service service) {
        std::shared_ptr<platform::usb::UsbInterface> interface;
        EXPECT_EQ(composite.createInterfaceInterface(service, interface), kIOReturnSuccess);
        std::uint32_t location = 0;
        EXPECT_EQ(interface->getLocationID(location), kIOReturnSuccess);
        return location;
    }

    std::shared_ptr<sim::SimulatedUsbBus> first = std::make_shared<sim::SimulatedUsbBus>();
    std::shared_ptr<sim::SimulatedUsbBus> second = std::make_shared<sim::SimulatedUsbBus>();
    platform::usb::CompositeRegistry composite{{first, second}};
    std::vector<Event> events;
};

TEST_F(CompositeRegistryTest, MembersServicesGetServicesOfTheCompositesOwn) {
    // A is on the first bus, B0 and B on the second, so three printers are present across the
    // members.
    const auto a = first->attach(printerConfiguration("A"));
    second->attach(printerConfiguration("B0"));
    const auto b = second->attach(printerConfiguration("B"));
    // An empty callback: only the list of services present at registration is used.
    auto registration = composite.addInterfaceMatchedNotification(kPrinterMatch, {});
    ASSERT_EQ(registration.present.size(), 3U);
    const std::set<Service> present(registration.present.begin(), registration.present.end());
    // Three distinct numbers in the set show that the composite did not give two printers the same
    // service.
    EXPECT_EQ(present.size(), 3U);
    EXPECT_FALSE(present.contains(a->interfaceService()));
    EXPECT_FALSE(present.contains(b->interfaceService()));

    // Each service reaches its own member's device (on its own port).
    EXPECT_EQ(locationOf(registration.present[0]), a->locationId());
    EXPECT_EQ(locationOf(registration.present[2]), b->locationId());
    // The buses put A and B at different locations, so the two checks above tell the devices
    // apart.
    EXPECT_NE(a->locationId(), b->locationId());

    std::shared_ptr<platform::usb::UsbInterface> interface;
    ASSERT_EQ(composite.createInterfaceInterface(registration.present[2], interface),
              kIOReturnSuccess);
    Service device = 0;
    ASSERT_EQ(interface->getDevice(device), kIOReturnSuccess);
    // The device service reached through a composite interface is itself a composite number,
    // usable with createDeviceInterface and serviceClassName.
    EXPECT_NE(device, b->deviceService());
    std::shared_ptr<platform::usb::UsbDevice> deviceHandle;
    EXPECT_EQ(composite.createDeviceInterface(device, deviceHandle), kIOReturnSuccess);
    EXPECT_EQ(composite.serviceClassName(device), QStringLiteral("IOUSBDevice"));
    EXPECT_EQ(composite.serviceClassName(registration.present[2]),
              QStringLiteral("IOUSBInterface"));

    // A member's own service number means nothing to the composite: it gives kIOReturnNoDevice and
    // an empty class name.
    EXPECT_EQ(composite.createInterfaceInterface(b->interfaceService(), interface),
              kIOReturnNoDevice);
    EXPECT_TRUE(composite.serviceClassName(b->interfaceService()).isEmpty());
}

TEST_F(CompositeRegistryTest, NotificationsNameTheCompositesServices) {
    auto matched =
        composite.addInterfaceMatchedNotification(kPrinterMatch, recorder(Event::matched));
    const auto terminated =
        composite.addInterfaceTerminatedNotification(kPrinterMatch, recorder(Event::terminated));
    const auto device = second->attach(printerConfiguration());
    // Attaching on the second member must bring exactly one matched event, naming the composite's
    // service, not the member's.
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return events.size() == 1; }, 10s));
    const Service service = events[0].service;
    EXPECT_NE(service, device->interfaceService());

    platform::Subscription interest;
    ASSERT_EQ(composite.addInterestNotification(
                  service,
                  [this](Service from, IOMessage message, std::uintptr_t) {
                      events.push_back({Event::interest, from, message});
                  },
                  interest),
              kIOReturnSuccess);
    // Unplugging must first bring the interest message of termination and then the terminated
    // notification, both naming the composite service.
    device->unplug();
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return events.size() == 3; }, 10s));
    EXPECT_EQ(events[1],
              (Event{Event::interest, service, platform::usb::kIOMessageServiceIsTerminated}));
    EXPECT_EQ(events[2], (Event{Event::terminated, service, 0}));

    // Cancelling the composite's subscription cancels every member's.
    matched.subscription.reset();
    first->attach(printerConfiguration());
    second->attach(printerConfiguration());
    bool ran = false;
    // A marker on the main queue: once it has run, the main-queue work queued before it has run
    // too.
    platform::DispatchQueue::main()->async([&ran] { ran = true; });
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return ran; }, 10s));
    // Still three events, so neither later attach reached the recorder.
    EXPECT_EQ(events.size(), 3U);
}

}  // namespace
}  // namespace libusbtest
