/*
 * Builds the descriptor bytes of an emulated printer-class device one byte at a time, with 16-bit
 * fields written least significant byte first. The 18-byte device descriptor carries the
 * identity's vendor, product and string indexes. The configuration descriptor follows it, holding
 * its header, the single interface and one 7-byte endpoint descriptor per pipe. Its total length
 * is counted after the body is built.
 */
#include "UsbDescriptors.h"

#include "sim/DefaultPipe.h"

namespace libusbtest {
namespace {

// Descriptor type codes from the USB standard, each written as its descriptor's second byte.
constexpr std::uint8_t kDeviceDescriptor = 1;
constexpr std::uint8_t kConfigurationDescriptor = 2;
constexpr std::uint8_t kInterfaceDescriptor = 4;
constexpr std::uint8_t kEndpointDescriptor = 5;
constexpr std::uint8_t kDirectionIn = 0x80;

// Keeps only the low eight bits of value.
void append8(QByteArray& bytes, unsigned value) {
    bytes.append(static_cast<char>(value & 0xFF));
}

// Low byte first: 0x0200 goes out as 0x00, then 0x02.
void append16(QByteArray& bytes, unsigned value) {
    append8(bytes, value);
    append8(bytes, value >> 8);
}

QByteArray deviceDescriptor(std::uint16_t vendor, std::uint16_t product,
                            const sim::StringIndexes& strings) {
    QByteArray bytes;
    append8(bytes, 18);
    append8(bytes, kDeviceDescriptor);
    append16(bytes, 0x0200);  // USB 2.0
    append8(bytes, 0);        // class: per interface
    append8(bytes, 0);        // subclass
    append8(bytes, 0);        // protocol
    append8(bytes, 64);       // largest packet on the default pipe
    append16(bytes, vendor);
    append16(bytes, product);
    append16(bytes, 0x0100);  // device release
    append8(bytes, strings.manufacturer);
    append8(bytes, strings.product);
    append8(bytes, strings.serialNumber);
    append8(bytes, 1);  // configurations
    return bytes;
}

// The interface and endpoint body is built first so the header can count it: two endpoints give 9
// + 9 + 2 × 7 = 32 bytes in all.
QByteArray configurationDescriptor(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                                   const std::vector<platform::usb::PipeProperties>& endpoints) {
    QByteArray body;
    append8(body, 9);
    append8(body, kInterfaceDescriptor);
    append8(body, 0);  // interface number
    append8(body, 0);  // alternate setting
    append8(body, static_cast<unsigned>(endpoints.size()));
    append8(body, interfaceClass);
    append8(body, interfaceSubClass);
    append8(body, 2);  // bidirectional printer protocol
    append8(body, 0);  // no interface string
    for (const auto& pipe : endpoints) {
        append8(body, 7);
        append8(body, kEndpointDescriptor);
        append8(body, endpointAddress(pipe));
        append8(body, pipe.transferType);
        append16(body, pipe.maxPacketSize);
        append8(body, pipe.interval);
    }
    QByteArray bytes;
    append8(bytes, 9);
    append8(bytes, kConfigurationDescriptor);
    append16(bytes, static_cast<unsigned>(9 + body.size()));
    append8(bytes, 1);     // interfaces
    append8(bytes, 1);     // configuration value
    append8(bytes, 0);     // no configuration string
    append8(bytes, 0xC0);  // self-powered
    // Power is counted in units of 2 mA.
    append8(bytes, 50);    // 100 mA
    return bytes + body;
}

}  // namespace

// The pipe number, with bit 7 set for IN: pipe 2 IN gives 0x82, and pipe 1 OUT gives 0x01.
std::uint8_t endpointAddress(const platform::usb::PipeProperties& pipe) {
    return static_cast<std::uint8_t>(pipe.number |
                                     (pipe.direction == platform::usb::kUSBIn ? kDirectionIn : 0));
}

QByteArray usbDescriptors(const sim::DeviceConfiguration& configuration) {
    const auto& identity = configuration.identity;
    return deviceDescriptor(identity.vendorId, identity.productId, sim::stringIndexesOf(identity)) +
           configurationDescriptor(configuration.interfaceClass, configuration.interfaceSubClass,
                                   configuration.endpoints);
}

}  // namespace libusbtest
