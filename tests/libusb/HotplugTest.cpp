// Arrivals and departures of emulated devices through libusb's hot-plug
// support, and the identity each interface shows.

#include <algorithm>
#include <set>

#include "LibusbTest.h"
#include "UsbIds.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnNoDevice;
using platform::usb::kIOReturnSuccess;

// Records a failed call as a test failure and then returns the zero it started with.
std::uint32_t locationOf(platform::usb::UsbInterface& interface) {
    std::uint32_t location = 0;
    EXPECT_EQ(interface.getLocationID(location), kIOReturnSuccess);
    return location;
}

TEST_F(LibusbTest, DevicesAttachedAtRegistrationArePresentAndLaterOnesArrive) {
    // Plugged in before the registry starts, so it appears in the present list rather than as an
    // event.
    plugIn({3, {2}});
    startRegistry();
    const auto present = watchPrinters();
    ASSERT_EQ(present.size(), 1U);

    plugIn({3, {3}});
    ASSERT_TRUE(receivedEvents(1));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, Event::matched);
    EXPECT_NE(events[0].service, present[0]);
    // Bus 3 fills the top byte and port 3 the next nibble: 0x03300000.
    EXPECT_EQ(locationOf(*interfaceOf(events[0].service)), 0x03300000U);
}

// A storage interface (class 8) must never produce a matched event; only the printer at port 5
// does.
TEST_F(LibusbTest, OnlyInterfacesOfTheMatchedClassArrive) {
    startRegistry();
    watchPrinters();
    sim::DeviceConfiguration storage;
    storage.identity.vendorId = 0xF7B0;  // made up
    storage.identity.productId = 0x0008;
    storage.interfaceClass = 8;
    storage.interfaceSubClass = 6;
    plugIn({3, {4}}, storage);
    plugIn({3, {5}});

    // Arrivals come in order, so the storage device's would have come first.
    ASSERT_TRUE(receivedEvents(1));
    // Drains the queue after the first event, so a late second event would still be counted.
    drainMainQueue();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(locationOf(*interfaceOf(events[0].service)), 0x03500000U);
}

// After a departure, the terminated event names the same service as the arrival, and the old
// interface, new interfaces and the class name all fail or come back empty.
TEST_F(LibusbTest, DepartureCarriesTheServiceOfTheArrivalAndEndsItsHandles) {
    startRegistry();
    watchPrinters();
    const auto device = plugIn({3, {2}});
    ASSERT_TRUE(receivedEvents(1));
    const Service service = events[0].service;
    const auto interface = interfaceOf(service);

    device->unplug();
    ASSERT_TRUE(receivedEvents(2));
    EXPECT_EQ(events[1], (Event{Event::terminated, service, 0}));

    std::uint32_t location = 0;
    EXPECT_EQ(interface->getLocationID(location), kIOReturnNoDevice);
    EXPECT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnNoDevice);
    std::shared_ptr<platform::usb::UsbInterface> another;
    EXPECT_EQ(registry->createInterfaceInterface(service, another), kIOReturnNoDevice);
    EXPECT_TRUE(registry->serviceClassName(service).isEmpty());
}

// reEnumerate must bring a terminated event for the old service and then a match with a new
// service at the unchanged location.
TEST_F(LibusbTest, ReturningDeviceGetsNewServicesAtTheSameLocation) {
    startRegistry();
    watchPrinters();
    const auto device = plugIn({3, {2}});
    ASSERT_TRUE(receivedEvents(1));
    const Service before = events[0].service;
    const std::uint32_t locationBefore = locationOf(*interfaceOf(before));

    device->reEnumerate();
    ASSERT_TRUE(receivedEvents(3));
    EXPECT_EQ(events[1], (Event{Event::terminated, before, 0}));
    EXPECT_EQ(events[2].kind, Event::matched);
    EXPECT_NE(events[2].service, before);
    EXPECT_EQ(locationOf(*interfaceOf(events[2].service)), locationBefore);
}

// Services matched and not yet terminated, as a subscriber keeps them.
std::set<Service> listed(const std::vector<Event>& events) {
    std::set<Service> services;
    for (const Event& event : events) {
        if (event.kind == Event::matched) {
            services.insert(event.service);
        } else if (event.kind == Event::terminated) {
            services.erase(event.service);
        }
    }
    return services;
}

// A printer restarting during an update leaves and returns at once, again and
// again: every departure must reach the subscribers and no arrival twice.
TEST_F(LibusbTest, QuickReturnsLeaveExactlyTheAttachedDeviceListed) {
    const auto first = plugIn({3, {2}});
    const auto second = plugIn({3, {3}});
    startRegistry();
    // These two were present at registration and gave no events, so they are added as matched
    // events for listed to start from.
    for (const Service service : watchPrinters()) {
        events.push_back({Event::matched, service, 0});
    }
    // A fresh registration with no callback reports what the registry holds now, for comparison
    // with what the subscriber was told.
    const auto presentNow = [&] {
        auto registration = registry->addInterfaceMatchedNotification(kPrinterMatch, {});
        return std::set<Service>(registration.present.begin(), registration.present.end());
    };
    const auto arrivals = [&] {
        return std::count_if(events.begin(), events.end(),
                             [](const Event& event) { return event.kind == Event::matched; });
    };
    // Two arrivals so far. An even cycle adds one (the first's return), an odd cycle two (the
    // first and the second), so after cycles 0 and 1 the counts are 3 and 5.
    std::ptrdiff_t plugged = 2;
    // The second stays away while the first leaves and returns once. Each
    // cycle waits for the returns: the testbed's event socket holds only a
    // few events.
    for (int cycle = 0; cycle < 40; ++cycle) {
        if (cycle % 2 == 0) {
            second->unplug();
        }
        first->unplug();
        first->plugBack();
        ++plugged;
        if (cycle % 2 == 1) {
            second->plugBack();
            ++plugged;
        }
        const std::size_t attached = cycle % 2 == 0 ? 1 : 2;
        // The exact arrival count catches a missed or a repeated arrival, and the equality catches
        // a departure that never reached the subscriber.
        ASSERT_TRUE(waitFor([&] {
            return arrivals() == plugged && listed(events).size() == attached &&
                   presentNow() == listed(events);
        })) << "cycle "
            << cycle << ": " << listed(events).size() << " listed, " << presentNow().size()
            << " present";
    }

    first->unplug();
    second->unplug();
    // With both gone, the subscriber's list and the registry must both end empty.
    EXPECT_TRUE(waitFor([&] { return listed(events).empty() && presentNow().empty(); }))
        << listed(events).size() << " listed, " << presentNow().size() << " present";
}

// The location ID packs the bus and the ports the way the original platform does.
TEST_F(LibusbTest, InterfaceShowsItsDescriptorsAndWhereItIsPlugged) {
    struct Case {
        UsbPort port;
        std::uint32_t locationId;
    };
    // The bus fills the top byte and each port one nibble from bit 20 down, so bus 12 with ports
    // 2, 3, 7 gives 0x0C237000.
    const Case cases[] = {
        {{3, {2}}, 0x03200000},
        {{5, {1, 4}}, 0x05140000},
        {{12, {2, 3, 7}}, 0x0C237000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.sysfsName().toStdString());
        // Each case first runs the fixture's TearDown, as it would between tests.
        TearDown();
        // Hubs the device hangs from, made-up IDs.
        sim::DeviceConfiguration hub;
        hub.identity.vendorId = 0xF7B0;
        hub.identity.productId = 0x0009;
        hub.interfaceClass = 9;
        hub.interfaceSubClass = 0;
        hub.endpoints = {{platform::usb::kUSBIn, 1, 3, 1, 12}};
        // Gathered upwards, plugged in from the root hub down. Not inserted at
        // the front: there g++ 12 at -O3 falsely warns of a null dereference.
        std::vector<UsbPort> hubs;
        // For ports {2, 3, 7} this collects {2, 3} and then {2}, and it stops at the empty list.
        // Reversing gives root-first order, so each hub exists before what hangs from it.
        for (UsbPort above = c.port.parent(); !above.ports.empty(); above = above.parent()) {
            hubs.push_back(above);
        }
        for (auto port = hubs.rbegin(); port != hubs.rend(); ++port) {
            plugIn(*port, hub);
        }
        plugIn(c.port);
        startRegistry();
        const auto interface = interfaceOf(thePrinter());

        std::uint8_t interfaceClass = 0;
        std::uint8_t interfaceSubClass = 0;
        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::uint8_t configuration = 0;
        // Set to 9 so a getter that reports success without writing anything fails the expected 0.
        std::uint8_t number = 9;
        std::uint8_t setting = 9;
        ASSERT_EQ(interface->getInterfaceClass(interfaceClass), kIOReturnSuccess);
        ASSERT_EQ(interface->getInterfaceSubClass(interfaceSubClass), kIOReturnSuccess);
        ASSERT_EQ(interface->getDeviceVendor(vendor), kIOReturnSuccess);
        ASSERT_EQ(interface->getDeviceProduct(product), kIOReturnSuccess);
        ASSERT_EQ(interface->getConfigurationValue(configuration), kIOReturnSuccess);
        ASSERT_EQ(interface->getInterfaceNumber(number), kIOReturnSuccess);
        ASSERT_EQ(interface->getAlternateSetting(setting), kIOReturnSuccess);
        // Class 7, subclass 1 is the USB printer class.
        EXPECT_EQ(interfaceClass, 7);
        EXPECT_EQ(interfaceSubClass, 1);
        EXPECT_EQ(vendor, usbids::kVendor);
        EXPECT_EQ(product, usbids::kProductMVKR5);
        EXPECT_EQ(locationOf(*interface), c.locationId);
        EXPECT_EQ(configuration, 1);
        EXPECT_EQ(number, 0);
        EXPECT_EQ(setting, 0);

        std::uint8_t endpoints = 0;
        ASSERT_EQ(interface->getNumEndpoints(endpoints), kIOReturnSuccess);
        ASSERT_EQ(endpoints, 2);
        platform::usb::PipeProperties out;
        platform::usb::PipeProperties in;
        // Pipes count from 1: pipe 1 is bulk OUT endpoint 1, pipe 2 is bulk IN endpoint 2. Pipe 3
        // is past the two endpoints and gives kIOReturnBadArgument.
        ASSERT_EQ(interface->getPipeProperties(1, out), kIOReturnSuccess);
        ASSERT_EQ(interface->getPipeProperties(2, in), kIOReturnSuccess);
        EXPECT_EQ(std::tuple(out.direction, out.number, out.transferType, out.maxPacketSize),
                  std::tuple(platform::usb::kUSBOut, 1, platform::usb::kUSBBulk, 512));
        EXPECT_EQ(std::tuple(in.direction, in.number, in.transferType, in.maxPacketSize),
                  std::tuple(platform::usb::kUSBIn, 2, platform::usb::kUSBBulk, 512));
        EXPECT_EQ(interface->getPipeProperties(3, in), platform::usb::kIOReturnBadArgument);

        Service deviceService = 0;
        ASSERT_EQ(interface->getDevice(deviceService), kIOReturnSuccess);
        EXPECT_EQ(registry->serviceClassName(deviceService), QStringLiteral("IOUSBDevice"));
        EXPECT_EQ(registry->serviceClassName(thePrinter()), QStringLiteral("IOUSBInterface"));
        const auto device = deviceOf(*interface);
        std::uint8_t manufacturer = 0;
        std::uint8_t productString = 0;
        std::uint8_t serialNumber = 0;
        ASSERT_EQ(device->usbGetManufacturerStringIndex(manufacturer), kIOReturnSuccess);
        ASSERT_EQ(device->usbGetProductStringIndex(productString), kIOReturnSuccess);
        ASSERT_EQ(device->usbGetSerialNumberStringIndex(serialNumber), kIOReturnSuccess);
        // The device descriptor points to string descriptors 1, 2 and 3 for manufacturer, product
        // and serial number.
        EXPECT_EQ(std::tuple(manufacturer, productString, serialNumber), std::tuple(1, 2, 3));
    }
}

}  // namespace
}  // namespace libusbtest
