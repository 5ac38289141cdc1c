// The seizing open on Linux: a claim refused while someone else holds the
// interface, the quiet retries that notice when it is let go, and the
// messages of a removal.

#include "LibusbTest.h"

namespace libusbtest {
namespace {

using platform::usb::kIOMessageServiceIsAttemptingOpen;
using platform::usb::kIOMessageServiceIsTerminated;
using platform::usb::kIOMessageServiceWasClosed;
using platform::usb::kIOReturnExclusiveAccess;
using platform::usb::kIOReturnNotOpen;
using platform::usb::kIOReturnSuccess;

// Someone other than the client under test holding the interface.
struct Holder {
    const char* name;
    std::function<void()> takes;
    std::function<void()> letsGo;
};

TEST_F(LibusbTest, RefusedSeizeIsToldWhenTheHolderLetsGo) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const Service service = thePrinter();
    std::shared_ptr<platform::usb::UsbInterface> otherClient;
    const Holder holders[] = {
        {"another process", [&] { device->anotherProcessClaims(); },
         [&] { device->anotherProcessReleases(); }},
        {"another client of the application",
         [&] {
             otherClient = interfaceOf(service);
             ASSERT_EQ(otherClient->usbInterfaceOpenSeize(), kIOReturnSuccess);
         },
         [&] { ASSERT_EQ(otherClient->usbInterfaceClose(), kIOReturnSuccess); }},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        subscriptions.clear();
        events.clear();
        watchInterest(service);
        const auto interface = interfaceOf(service);
        holder.takes();

        ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnExclusiveAccess);
        // Refused again while waiting: still one wait, one closing message.
        ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnExclusiveAccess);
        holder.letsGo();
        // Each attempt is heard, the other client's own open too.
        const std::size_t attempts = otherClient ? 3 : 2;
        ASSERT_TRUE(receivedEvents(attempts + 1));
        std::vector<Event> expected(
            attempts, Event{Event::interest, service, kIOMessageServiceIsAttemptingOpen});
        expected.push_back(Event{Event::interest, service, kIOMessageServiceWasClosed});
        EXPECT_EQ(events, expected);

        EXPECT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);
        EXPECT_EQ(interface->usbInterfaceClose(), kIOReturnSuccess);
        EXPECT_EQ(interface->usbInterfaceClose(), kIOReturnNotOpen);
        ASSERT_TRUE(receivedEvents(attempts + 3));
        drainMainQueue();
        EXPECT_EQ(events.size(), attempts + 3);
        EXPECT_EQ(events.back(), (Event{Event::interest, service, kIOMessageServiceWasClosed}));
        otherClient.reset();
    }
}

TEST_F(LibusbTest, RemovalIsTerminationThenTheTerminatedNotification) {
    const auto device = plugIn({3, {2}});
    startRegistry();
    const Service service = thePrinter();
    watchInterest(service);
    const auto interface = interfaceOf(service);
    ASSERT_EQ(interface->usbInterfaceOpenSeize(), kIOReturnSuccess);

    device->unplug();
    ASSERT_TRUE(receivedEvents(3));
    EXPECT_EQ(events,
              (std::vector{Event{Event::interest, service, kIOMessageServiceIsAttemptingOpen},
                           Event{Event::interest, service, kIOMessageServiceIsTerminated},
                           Event{Event::terminated, service, 0}}));
    EXPECT_EQ(interface->usbInterfaceClose(), platform::usb::kIOReturnNoDevice);
}

}  // namespace
}  // namespace libusbtest
