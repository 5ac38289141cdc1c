/*
 * Tells whether usblp is printing on an interface: it builds the interface's sysfs folder from the
 * bus, port path and configuration, lists the folder's usbmisc entries, and tries to open the
 * matching /dev/usb node for writing. Only the first entry listed decides; an open that succeeds,
 * or that fails for any reason but EBUSY, gives false.
 */
#include "platform/usb/libusb/KernelPrinterDriver.h"

#include <fcntl.h>
#include <fmt/ranges.h>
#include <libusb.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace platform::usb::libusb {
namespace {

// The interface's folder in sysfs: bus-port.port:configuration.interface.
std::string interfaceFolder(libusb_device_handle* handle, std::uint8_t interfaceNumber) {
    libusb_device* device = libusb_get_device(handle);
    std::array<std::uint8_t, 8> ports{};
    // A path deeper than eight ports makes libusb return an error, which the check below turns
    // into an empty folder name.
    const int depth = libusb_get_port_numbers(device, ports.data(), ports.size());
    int configuration = 0;
    if (depth <= 0 || libusb_get_configuration(handle, &configuration) != 0) {
        return {};
    }
    // One format, not a chain of operator+: at -O3 (the package's release
    // build) g++ 12 falsely warns that such a chain's memcpy may overlap
    // (GCC bug 105329).
    const auto path = std::span(ports).first(static_cast<std::size_t>(depth));
    // Bus 3, ports 1 and 4, configuration 1, interface 0 give /sys/bus/usb/devices/3-1.4:1.0.
    return fmt::format("/sys/bus/usb/devices/{}-{}:{}.{}", libusb_get_bus_number(device),
                       fmt::join(path, "."), configuration, interfaceNumber);
}

}  // namespace

bool printJobThroughKernelDriver(libusb_device_handle* handle, std::uint8_t interfaceNumber) {
    // 1 means some kernel driver is bound; 0 or a negative error ends the check here.
    if (libusb_kernel_driver_active(handle, interfaceNumber) != 1) {
        return false;
    }
    const std::string folder = interfaceFolder(handle, interfaceNumber);
    std::error_code error;
    // The error_code overloads make filesystem failures answer false instead of throwing; a failed
    // iterator below is simply empty.
    if (folder.empty() || !std::filesystem::is_directory(folder + "/usbmisc", error)) {
        return false;
    }
    for (const auto& node : std::filesystem::directory_iterator(folder + "/usbmisc", error)) {
        const std::string path = "/dev/usb/" + node.path().filename().string();
        // O_NONBLOCK keeps the open from waiting; a descriptor that opens is closed at once.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return false;
        }
        // errno is read straight after the failed open, before anything can change it.
        return errno == EBUSY;
    }
    return false;
}

}  // namespace platform::usb::libusb
