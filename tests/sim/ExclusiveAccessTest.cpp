/*
 * Checks exclusive access on the simulated bus. The ExclusiveAccess fixture attaches one printer,
 * subscribes to its interface's interest messages and keeps an unopened interface handle. Tests
 * interleave the application's usbInterfaceOpenSeize with opens by a simulated other application,
 * whose SeizeAnswer decides whether it yields. They then compare the messages gathered by
 * messagesSoFar. Device-level opens, holds ended by unplug, and a device that refuses access are
 * covered too.
 */
#include <gtest/gtest.h>

#include "SimulatedBusFixture.h"

using namespace simtest;
using namespace platform::usb;
using SeizeAnswer = sim::SimulatedDevice::SeizeAnswer;

namespace {

// One printer with the application's interest subscription on its interface.
struct ExclusiveAccess : SimulatedBusTest {
    // Fields are initialised in declaration order, so device must come before the fields that read
    // it. bus already exists because the base fixture is built first.
    std::shared_ptr<sim::SimulatedDevice> device = bus->attach(printerConfiguration());
    Service service = device->interfaceService();
    platform::Subscription interest = subscribeToInterest(service);
    std::shared_ptr<UsbInterface> handle = interfaceOf(*device);

    // Interest messages arrive through the main queue, so it is drained before the list is read.
    std::vector<Event> messagesSoFar() {
        drainMainQueue();
        return events;
    }
};

}  // namespace

TEST_F(ExclusiveAccess, TheApplicationsOwnOpenAndCloseAreAnnouncedLikeAnyClients) {
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    // A second open on the same handle succeeds and posts no further message: the expected list
    // has only two opens.
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess) << "already open here";
    EXPECT_TRUE(device->applicationHolds());
    EXPECT_EQ(handle->usbInterfaceClose(), kIOReturnSuccess);
    EXPECT_EQ(handle->usbInterfaceClose(), kIOReturnNotOpen);
    EXPECT_FALSE(device->applicationHolds());
    ASSERT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    // Destroying the handle while it holds the interface closes it and posts WasClosed.
    handle.reset();
    EXPECT_EQ(messagesSoFar(),
              (std::vector<Event>{interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceWasClosed),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceWasClosed)}))
        << "a handle that goes while it holds the interface closes it";
}

TEST_F(ExclusiveAccess, SeizeTakesTheInterfaceOnlyWhenTheHolderLetsGo) {
    ASSERT_TRUE(device->anotherApplicationOpens(SeizeAnswer::refuse));
    // Each attempt posts AttemptingOpen: the other application's open, this refused seize, its
    // second open, and the granted seize make four. Yielding at our request posts no WasClosed.
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnExclusiveAccess);
    EXPECT_TRUE(device->anotherApplicationHolds());

    ASSERT_TRUE(device->anotherApplicationOpens(SeizeAnswer::grant)) << "holds it still";
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    EXPECT_FALSE(device->anotherApplicationHolds());
    EXPECT_TRUE(device->applicationHolds());

    // Each attempt is heard; closing at our request is not news to us.
    EXPECT_EQ(messagesSoFar(),
              (std::vector<Event>{interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen)}));
}

TEST_F(ExclusiveAccess, ReleaseByTheOtherApplicationIsAnnouncedAndFreesTheInterface) {
    ASSERT_TRUE(device->anotherApplicationOpens(SeizeAnswer::refuse));
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnExclusiveAccess);
    // The first release succeeds and posts WasClosed; the second finds nothing held.
    EXPECT_TRUE(device->anotherApplicationReleases());
    EXPECT_FALSE(device->anotherApplicationReleases()) << "released already";

    EXPECT_EQ(messagesSoFar(),
              (std::vector<Event>{interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceWasClosed)}));
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
}

TEST_F(ExclusiveAccess, TheOtherApplicationCannotTakeWhatTheApplicationHolds) {
    ASSERT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    // The other application cannot open while we hold the interface, even if it would grant, but
    // its attempt is still announced.
    EXPECT_FALSE(device->anotherApplicationOpens(SeizeAnswer::grant));
    EXPECT_TRUE(device->applicationHolds());
    EXPECT_EQ(messagesSoFar(),
              (std::vector<Event>{interestEvent(service, kIOMessageServiceIsAttemptingOpen),
                                  interestEvent(service, kIOMessageServiceIsAttemptingOpen)}));
}

TEST_F(ExclusiveAccess, MessagesReachOnlyTheSubscribersOfThatInterface) {
    const auto otherDevice = bus->attach(printerConfiguration());
    // Only the second device changes, so the subscription on the fixture's device hears nothing.
    ASSERT_TRUE(otherDevice->anotherApplicationOpens(SeizeAnswer::refuse));
    ASSERT_TRUE(otherDevice->anotherApplicationReleases());
    EXPECT_TRUE(messagesSoFar().empty());
}

TEST_F(ExclusiveAccess, AnotherHandleOfTheApplicationWaitsForTheFirstToGo) {
    ASSERT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnSuccess);
    const auto second = interfaceOf(*device);
    // A second handle of the same application is refused while the first holds. Destroying the
    // first releases the interface.
    EXPECT_EQ(second->usbInterfaceOpenSeize(), kIOReturnExclusiveAccess);
    handle.reset();
    EXPECT_EQ(second->usbInterfaceOpenSeize(), kIOReturnSuccess) << "a handle let go as it went";
}

TEST_F(ExclusiveAccess, LeavingTheBusEndsEveryHold) {
    ASSERT_TRUE(device->anotherApplicationOpens(SeizeAnswer::refuse));
    // Unplug clears the other application's hold, and the old handle now reports
    // kIOReturnNoDevice. After plugBack a new handle can open.
    device->unplug();
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnNoDevice);
    device->plugBack();
    EXPECT_FALSE(device->anotherApplicationHolds());
    EXPECT_EQ(interfaceOf(*device)->usbInterfaceOpenSeize(), kIOReturnSuccess);
}

TEST_F(ExclusiveAccess, DeviceOpenIsExclusiveToo) {
    const auto first = deviceHandleOf(*device);
    const auto second = deviceHandleOf(*device);
    // Reset and re-enumerate need an opened device handle. A device open excludes other handles,
    // and closing an unopened handle gives kIOReturnNotOpen.
    EXPECT_EQ(first->resetDevice(), kIOReturnNotOpen);
    EXPECT_EQ(first->usbDeviceReEnumerate(0), kIOReturnNotOpen);
    ASSERT_EQ(first->usbDeviceOpen(), kIOReturnSuccess);
    EXPECT_EQ(second->usbDeviceOpen(), kIOReturnExclusiveAccess);
    EXPECT_EQ(second->usbDeviceClose(), kIOReturnNotOpen);
    EXPECT_EQ(first->usbDeviceClose(), kIOReturnSuccess);
    EXPECT_EQ(second->usbDeviceOpen(), kIOReturnSuccess);
}

// As a device node without the permission: seen and described, never opened.
TEST_F(SimulatedBusTest, ADeviceTheUserMayNotOpenRefusesEveryOpenAndRequest) {
    // The device can still be read for descriptors, but interface opens, device opens and control
    // requests fail with kIOReturnNotPrivileged. wLenDone stays 0, and a pipe write on the
    // unopened handle reports kIOReturnNotOpen.
    auto configuration = printerConfiguration();
    configuration.refusesAccess = true;
    const auto refusing = bus->attach(configuration);
    const auto handle = interfaceOf(*refusing);
    std::uint16_t product = 0;
    EXPECT_EQ(handle->getDeviceProduct(product), kIOReturnSuccess);
    EXPECT_EQ(product, configuration.identity.productId);
    EXPECT_EQ(handle->usbInterfaceOpenSeize(), kIOReturnNotPrivileged);
    EXPECT_FALSE(refusing->applicationHolds());
    QByteArray buffer(64, '\0');
    DeviceRequest request;
    request.bmRequestType = 0xA1;
    request.wLength = 64;
    request.pData = buffer.data();
    EXPECT_EQ(handle->controlRequestTO(request), kIOReturnNotPrivileged);
    EXPECT_EQ(request.wLenDone, 0U);
    EXPECT_EQ(deviceHandleOf(*refusing)->usbDeviceOpen(), kIOReturnNotPrivileged);
    std::uint8_t byte = 0;
    EXPECT_EQ(handle->writePipeTO(1, &byte, 1, 0, 0), kIOReturnNotOpen);
}
