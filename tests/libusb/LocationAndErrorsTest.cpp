// The pure pieces of the backend: the location ID of a port path, and the
// libusb errors that an emulated device cannot provoke.

#include <gtest/gtest.h>
#include <libusb.h>

#include <vector>

#include "platform/usb/libusb/LibusbErrors.h"
#include "platform/usb/libusb/LocationId.h"

namespace {

using platform::usb::libusb::ioReturnFromLibusb;
using platform::usb::libusb::locationIdOf;

TEST(LocationId, BusInTheTopByteThenOneNibblePerPort) {
    struct Case {
        std::uint8_t bus;
        std::vector<std::uint8_t> ports;
        std::uint32_t locationId;
    };
    const Case cases[] = {
        {1, {}, 0x01000000},                     // a root hub
        {3, {2}, 0x03200000},                    //
        {5, {1, 4}, 0x05140000},                 //
        {0xFD, {1}, 0xFD100000},                 //
        {2, {1, 2, 3, 4, 5, 6, 7}, 0x02123456},  // seven deep: six nibbles fit
        {1, {16, 20}, 0x01FF0000},               // ports beyond a nibble show as 15
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locationIdOf(c.bus, c.ports), c.locationId) << std::hex << c.locationId;
    }
}

TEST(LibusbErrors, ThoseNoEmulatedDeviceProvokes) {
    EXPECT_EQ(ioReturnFromLibusb(12), platform::usb::kIOReturnSuccess);  // a count
    EXPECT_EQ(ioReturnFromLibusb(LIBUSB_ERROR_ACCESS), platform::usb::kIOReturnNotPrivileged);
    EXPECT_EQ(ioReturnFromLibusb(LIBUSB_ERROR_OTHER), platform::usb::kIOReturnError);
    EXPECT_EQ(ioReturnFromLibusb(-1000), platform::usb::kIOReturnError);
}

}  // namespace
