/*
 * Counts the libusb handles this process holds open on each device, keyed by bus and address, by
 * standing in for libusb_open and libusb_close at link time. A successful open adds one and a
 * close of a non-null handle takes one off; openLibusbHandles reads the count under the same mutex
 * and answers 0 for a device never opened.
 */
#include "LibusbHandleCount.h"

#include <libusb.h>

#include <map>
#include <mutex>

namespace libusbtest {
namespace {

std::mutex handlesMutex;
std::map<int, int> handlesByDevice;

int deviceKey(std::uint8_t bus, std::uint8_t address) {
    // Bus in the high byte, address in the low one: bus 3, address 5 gives 0x0305.
    return bus << 8 | address;
}

int deviceKey(libusb_device* device) {
    return deviceKey(libusb_get_bus_number(device), libusb_get_device_address(device));
}

}  // namespace

int openLibusbHandles(std::uint8_t bus, std::uint8_t address) {
    std::lock_guard lock(handlesMutex);
    const auto found = handlesByDevice.find(deviceKey(bus, address));
    return found == handlesByDevice.end() ? 0 : found->second;
}

}  // namespace libusbtest

// The linker sends libusb_open and libusb_close here (--wrap).
extern "C" {
int __real_libusb_open(libusb_device* device, libusb_device_handle** handle);
void __real_libusb_close(libusb_device_handle* handle);

int __wrap_libusb_open(libusb_device* device, libusb_device_handle** handle) {
    const int result = __real_libusb_open(device, handle);
    if (result == LIBUSB_SUCCESS) {
        std::lock_guard lock(libusbtest::handlesMutex);
        // A failed open is not counted; operator[] starts a device's first entry at zero.
        ++libusbtest::handlesByDevice[libusbtest::deviceKey(device)];
    }
    return result;
}

void __wrap_libusb_close(libusb_device_handle* handle) {
    if (handle != nullptr) {
        std::lock_guard lock(libusbtest::handlesMutex);
        // Counted before the real close, since the device is read from the handle that the close
        // frees.
        --libusbtest::handlesByDevice[libusbtest::deviceKey(libusb_get_device(handle))];
    }
    __real_libusb_close(handle);
}
}
