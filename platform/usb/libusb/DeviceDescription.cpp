/*
 * Builds a DeviceDescription from the descriptors libusb keeps: vendor and product IDs and string
 * indexes from the device descriptor, the bus and address, a location ID from the port path, and
 * the interfaces of the active configuration with their endpoints turned into PipeProperties.
 * describeDevice is the entry point; describeInterfaces and describeEndpoint walk the
 * configuration descriptor for it, and displayName formats a description already read.
 */
#include "platform/usb/libusb/DeviceDescription.h"

#include <libusb.h>

#include <array>
#include <memory>

#include "platform/usb/libusb/LibusbErrors.h"
#include "platform/usb/libusb/LocationId.h"

namespace platform::usb::libusb {
namespace {

constexpr std::uint8_t kDirectionIn = LIBUSB_ENDPOINT_IN;
// Bit 7 of an endpoint address is the direction and bits 0 to 3 the number: 0x81 is IN endpoint 1,
// 0x02 OUT endpoint 2.
constexpr std::uint8_t kEndpointNumberMask = 0x0F;
// The low two bits of bmAttributes are the transfer type: 0x02 is bulk, 0x03 interrupt.
constexpr std::uint8_t kTransferTypeMask = 0x03;
// USB hubs nest at most seven deep.
constexpr int kMostPorts = 7;

EndpointDescription describeEndpoint(const libusb_endpoint_descriptor& endpoint) {
    EndpointDescription description;
    // The full address, direction bit included, is kept because libusb's transfer calls take 0x81
    // rather than 1.
    description.address = endpoint.bEndpointAddress;
    // libusb's transfer types have I/O Kit's numbering: 2 bulk, 3 interrupt.
    description.properties = {
        static_cast<std::uint8_t>((endpoint.bEndpointAddress & kDirectionIn) != 0 ? kUSBIn
                                                                                  : kUSBOut),
        static_cast<std::uint8_t>(endpoint.bEndpointAddress & kEndpointNumberMask),
        static_cast<std::uint8_t>(endpoint.bmAttributes & kTransferTypeMask),
        endpoint.wMaxPacketSize, endpoint.bInterval};
    return description;
}

std::vector<InterfaceDescription> describeInterfaces(const libusb_config_descriptor& config) {
    std::vector<InterfaceDescription> interfaces;
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface& interface = config.interface[i];
        // An interface with no alternate setting is skipped, so the vector may hold fewer entries
        // than bNumInterfaces, and its positions need not match interface numbers.
        if (interface.num_altsetting < 1) {
            continue;
        }
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        InterfaceDescription description;
        description.number = setting.bInterfaceNumber;
        description.alternateSetting = setting.bAlternateSetting;
        description.interfaceClass = setting.bInterfaceClass;
        description.interfaceSubClass = setting.bInterfaceSubClass;
        // Endpoints are kept in descriptor order, which fixes the pipe references: the first
        // endpoint here is pipe 1.
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            description.endpoints.push_back(describeEndpoint(setting.endpoint[e]));
        }
        interfaces.push_back(std::move(description));
    }
    return interfaces;
}

}  // namespace

QString DeviceDescription::displayName() const {
    // %03u pads the bus and address to three digits; %04x gives the IDs as four lowercase hex
    // digits.
    return QString::asprintf("bus %03u device %03u (ID %04x:%04x)", busNumber, deviceAddress,
                             vendorId, productId);
}

IOReturn describeDevice(libusb_device* device, DeviceDescription& description) {
    libusb_device_descriptor descriptor{};
    // The only failure reported; when it happens, description is left as it was.
    if (const int result = libusb_get_device_descriptor(device, &descriptor); result < 0) {
        return ioReturnFromLibusb(result);
    }
    description.vendorId = descriptor.idVendor;
    description.productId = descriptor.idProduct;
    description.manufacturerStringIndex = descriptor.iManufacturer;
    description.productStringIndex = descriptor.iProduct;
    description.serialNumberStringIndex = descriptor.iSerialNumber;
    description.busNumber = libusb_get_bus_number(device);
    description.deviceAddress = libusb_get_device_address(device);

    std::array<std::uint8_t, kMostPorts> ports{};
    // libusb_get_port_numbers returns the port count or a negative error; a negative count becomes
    // an empty port path, so the location ID is then built from the bus number alone.
    const int portCount = libusb_get_port_numbers(device, ports.data(), kMostPorts);
    description.locationId =
        locationIdOf(description.busNumber,
                     std::span(ports.data(), static_cast<std::size_t>(std::max(portCount, 0))));

    libusb_config_descriptor* config = nullptr;
    // An unconfigured device, or any failure here, leaves configurationValue 0 and interfaces
    // empty, and the call still succeeds.
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        // Frees the configuration descriptor when the block ends, after both fields have been
        // copied out.
        const std::unique_ptr<libusb_config_descriptor, void (*)(libusb_config_descriptor*)> owned(
            config, libusb_free_config_descriptor);
        description.configurationValue = config->bConfigurationValue;
        description.interfaces = describeInterfaces(*config);
    }
    return kIOReturnSuccess;
}

}  // namespace platform::usb::libusb
