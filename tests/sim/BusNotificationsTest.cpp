/*
 * Checks how the simulated bus reports interface arrivals and departures. SetUp registers matched
 * and terminated notifications whose recorder callbacks append to the fixture's event list, and
 * each test compares that list, in order, with what attach, unplug, power cycle or re-enumeration
 * should produce. Delivery goes through the main queue, so tests run it with receivedEvents,
 * drainMainQueue or runMainQueueUntil before they check anything. Other tests cover new service
 * numbers at an unchanged location, identity changes that take effect only on the next arrival,
 * cancelled subscriptions, and lookups of unknown services.
 */
#include <gtest/gtest.h>

#include "SimulatedBusFixture.h"

using namespace simtest;
using namespace platform::usb;
using sim::SimulatedDevice;

namespace {

// Both registrations for kPrinterMatch exist before any test body runs, so every printer attached
// in a test is heard. They are fields so that they stay active for the whole test, unless a test
// resets them.
struct BusNotifications : SimulatedBusTest {
    void SetUp() override {
        matching = bus->addInterfaceMatchedNotification(kPrinterMatch, recorder(Event::matched));
        terminated =
            bus->addInterfaceTerminatedNotification(kPrinterMatch, recorder(Event::terminated));
    }

    // Carries both the subscription and the list of matching interfaces present at registration
    // time; other tests use each part.
    UsbRegistry::MatchingRegistration matching;
    platform::Subscription terminated;
};

}  // namespace

TEST_F(BusNotifications, ArrivalsAndDeparturesReachSubscribersOnTheMainQueue) {
    const auto first = bus->attach(printerConfiguration());
    const auto second = bus->attach(printerConfiguration());
    const Service firstService = first->interfaceService();
    const Service secondService = second->interfaceService();
    second->unplug();
    // Checked before anything runs the main queue, so a callback invoked directly from attach or
    // unplug would make this fail.
    EXPECT_TRUE(events.empty()) << "delivered only when the main queue runs";

    // ASSERT, so a timeout stops the test here and the comparisons below are not run on a short
    // list.
    ASSERT_TRUE(receivedEvents(3));
    // The second device's attach and unplug both happen before the queue runs, yet its matched and
    // terminated events both arrive, in posting order.
    EXPECT_EQ(events, (std::vector<Event>{{Event::matched, firstService},
                                          {Event::matched, secondService},
                                          {Event::terminated, secondService}}));
    for (const Event& event : events) {
        EXPECT_TRUE(event.onMainThread);
    }
    // Locations follow attach order: the first device gets 0x00100000 and the second 0x00200000.
    EXPECT_EQ(first->locationId(), 0x00100000U);
    EXPECT_EQ(second->locationId(), 0x00200000U);
    // Device and interface services are separate numbers, and interface services are expected to
    // be at least 0x1000.
    EXPECT_GE(firstService, 0x1000U);
    EXPECT_NE(first->deviceService(), firstService);
    EXPECT_NE(first->deviceService(), secondService);
    // After unplug the device reports interface service 0, and the number it had before no longer
    // resolves to a class name.
    EXPECT_EQ(second->interfaceService(), 0U);
    EXPECT_EQ(bus->serviceClassName(firstService), "IOUSBInterface");
    EXPECT_EQ(bus->serviceClassName(first->deviceService()), "IOUSBDevice");
    EXPECT_EQ(bus->serviceClassName(secondService), "");
}

TEST_F(BusNotifications, RegistrationListsTheMatchingInterfacesPresent) {
    const auto printer = bus->attach(printerConfiguration());
    auto otherSubClass = printerConfiguration();
    otherSubClass.interfaceSubClass = 2;
    const auto other = bus->attach(otherSubClass);
    // Attached and unplugged at once, so this printer must not appear in any present list below.
    bus->attach(printerConfiguration())->unplug();

    // An empty callback still yields the present list. Only the first printer qualifies: the
    // second has the wrong subclass and the third is gone.
    const auto printers = bus->addInterfaceMatchedNotification(kPrinterMatch, {});
    EXPECT_EQ(printers.present, std::vector<Service>{printer->interfaceService()});
    // {7, 2} matches the subclass set on otherSubClass, so only that device is listed.
    const auto subClass2 = bus->addInterfaceMatchedNotification({7, 2}, {});
    EXPECT_EQ(subClass2.present, std::vector<Service>{other->interfaceService()});
}

TEST_F(BusNotifications, CancelledSubscriptionHearsNothingAlreadyPosted) {
    const auto device = bus->attach(printerConfiguration());
    auto interest = subscribeToInterest(device->interfaceService());
    // Unplug posts interest and terminated messages. All three subscriptions are reset before the
    // queue drains, so messages already posted must be dropped.
    device->unplug();
    matching.subscription.reset();
    terminated.reset();
    interest.reset();
    drainMainQueue();
    EXPECT_TRUE(events.empty());
}

TEST_F(BusNotifications, DeviceReturnsAtItsLocationWithNewServices) {
    struct Case {
        const char* name;
        std::function<void(SimulatedBusTest&, SimulatedDevice&)> leaveAndReturn;
    };
    // Each case removes the device in a different way and expects the same four events afterwards.
    const Case cases[] = {
        {"unplug and plug back",
         [](SimulatedBusTest&, SimulatedDevice& device) {
             device.unplug();
             device.plugBack();
         }},
        {"power cycle", [](SimulatedBusTest&, SimulatedDevice& device) { device.powerCycle(); }},
        {"re-enumeration from the bus",
         [](SimulatedBusTest&, SimulatedDevice& device) { device.reEnumerate(); }},
        {"re-enumeration by the host",
         [](SimulatedBusTest& test, SimulatedDevice& device) {
             const auto handle = test.deviceHandleOf(device);
             ASSERT_EQ(handle->usbDeviceOpen(), kIOReturnSuccess);
             EXPECT_EQ(handle->usbDeviceReEnumerate(0), kIOReturnSuccess);
             // Re-enumeration takes the device off the bus, so closing the handle afterwards
             // reports kIOReturnNoDevice.
             EXPECT_EQ(handle->usbDeviceClose(), kIOReturnNoDevice);
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The fixture's registrations persist across iterations, so events from earlier cases are
        // cleared first.
        events.clear();
        const auto device = bus->attach(printerConfiguration());
        const std::uint32_t location = device->locationId();
        const Service before = device->interfaceService();
        // Taken before the device leaves, so its later failure shows that handles do not survive a
        // return.
        const auto oldHandle = interfaceOf(*device);
        const auto interest = subscribeToInterest(before);

        testCase.leaveAndReturn(*this, *device);

        // Interest termination, then terminated, then a matched event for the returned interface.
        ASSERT_TRUE(receivedEvents(4));
        const Service after = device->interfaceService();
        EXPECT_EQ(events, (std::vector<Event>{{Event::matched, before},
                                              interestEvent(before, kIOMessageServiceIsTerminated),
                                              {Event::terminated, before},
                                              {Event::matched, after}}));
        EXPECT_NE(after, before);
        std::uint32_t oldLocation = 0;
        // The stale handle fails, while a fresh handle reports the same location as before.
        EXPECT_EQ(oldHandle->getLocationID(oldLocation), kIOReturnNoDevice);
        std::uint32_t newLocation = 0;
        EXPECT_EQ(interfaceOf(*device)->getLocationID(newLocation), kIOReturnSuccess);
        EXPECT_EQ(newLocation, location);
    }
}

TEST_F(BusNotifications, DeviceReturnsWithTheIdentityChangedWhileAway) {
    const auto device = bus->attach(printerConfiguration());
    sim::DeviceIdentity identity = device->identity();
    identity.productId = usbids::kProductMV26;
    // Changing the identity while attached only stores it: configuration() still reports the old
    // product ID until the next arrival.
    device->changeIdentity(identity);
    EXPECT_EQ(device->configuration().identity.productId, usbids::kProductMVKR5)
        << "shown only from the next arrival";

    device->reEnumerate();
    // The return is posted rather than immediate, so wait on the main queue for up to five
    // seconds.
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return device->isAttached(); }, 5s));
    std::uint16_t product = 0;
    EXPECT_EQ(interfaceOf(*device)->getDeviceProduct(product), kIOReturnSuccess);
    EXPECT_EQ(product, usbids::kProductMV26);
}

TEST_F(BusNotifications, PowerCycleLetsTheFunctionChangeWhatReturns) {
    auto function = std::make_shared<ScriptedFunction>();
    // Runs as the device powers back on. Clearing the serial number here makes the returned device
    // report string index 0 for it.
    function->onPowerOn = [](sim::DeviceHost& host) {
        sim::DeviceIdentity identity = host.identity();
        identity.serialNumber.reset();
        host.changeIdentity(identity);
    };
    const auto device = bus->attach(printerConfiguration(), function);
    device->powerCycle();
    // A power cycle removes the device at once; only the return goes through the main queue.
    EXPECT_FALSE(device->isAttached());
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return device->isAttached(); }, 5s));
    // Starts at 1 so that the expected 0 shows the call wrote it.
    std::uint8_t serialIndex = 1;
    EXPECT_EQ(deviceHandleOf(*device)->usbGetSerialNumberStringIndex(serialIndex),
              kIOReturnSuccess);
    EXPECT_EQ(serialIndex, 0);
}

TEST_F(BusNotifications, UnpluggingWhileAwayCancelsTheReturn) {
    auto settings = bus->settings();
    // With zero absence the return is already queued when unplug happens; draining must not
    // reattach the device, while plugBack reattaches it without the queue running.
    settings.powerCycleAbsence = 0ms;  // the return is posted at once
    bus->setSettings(settings);
    const auto device = bus->attach(printerConfiguration());
    device->powerCycle();
    device->unplug();
    drainMainQueue();
    EXPECT_FALSE(device->isAttached());
    device->plugBack();
    EXPECT_TRUE(device->isAttached());
}

TEST_F(BusNotifications, UnknownServicesHaveNoHandlesOrInterest) {
    const auto device = bus->attach(printerConfiguration());
    std::shared_ptr<UsbInterface> interfaceHandle;
    std::shared_ptr<UsbDevice> deviceHandle;
    platform::Subscription interest;
    // Handles are made only from the matching kind of service: an interface handle from a device
    // service fails, and so does the reverse.
    EXPECT_EQ(bus->createInterfaceInterface(device->deviceService(), interfaceHandle),
              kIOReturnNoDevice);
    EXPECT_EQ(bus->createDeviceInterface(device->interfaceService(), deviceHandle),
              kIOReturnNoDevice);
    device->unplug();
    EXPECT_EQ(bus->createInterfaceInterface(0, interfaceHandle), kIOReturnNoDevice);
    EXPECT_EQ(bus->addInterestNotification(0x1000, {}, interest), kIOReturnNoDevice);
    // On failure the out parameters stay empty and the interest subscription stays inactive.
    EXPECT_EQ(interfaceHandle, nullptr);
    EXPECT_FALSE(interest.active());
}
