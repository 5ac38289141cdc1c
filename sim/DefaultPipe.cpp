/*
 * Answers requests on a simulated device's default pipe from its configuration. String descriptors
 * come first from raw overrides, then from the language list for index 0, then from the identity's
 * strings at the slots stringIndexesOf fixes. GET_DEVICE_ID is either a raw override or built from
 * the identity's device ID. SOFT_RESET is only flagged back to the caller. Replies are cut to
 * wLength, and any other request stalls.
 */
#include "sim/DefaultPipe.h"

namespace sim {
namespace {

using namespace platform::usb;

constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kStringDescriptorType = 3;
constexpr std::uint8_t kStandardDeviceToHost = 0x80;
constexpr std::uint8_t kGetDeviceId = 0;
constexpr std::uint8_t kClassInterfaceToHost = 0xA1;
constexpr std::uint8_t kSoftReset = 2;
constexpr std::uint8_t kClassInterfaceFromHost = 0x21;
constexpr std::uint8_t kClassOtherFromHost = 0x23;
// A descriptor's length byte holds at most 255, so 126 code units fit.
constexpr qsizetype kMaxStringUnits = 126;

// Descriptors are little-endian, so 0x0409 goes out as 0x09 then 0x04.
void appendLittleEndian(QByteArray& bytes, std::uint16_t value) {
    bytes.append(static_cast<char>(value & 0xFF));
    bytes.append(static_cast<char>(value >> 8));
}

QByteArray descriptorWithHeader(const QByteArray& body) {
    QByteArray descriptor;
    // bLength counts the two header bytes too; callers keep the body at most 252 bytes so that it
    // fits in one byte.
    descriptor.append(static_cast<char>(body.size() + 2));
    descriptor.append(static_cast<char>(kStringDescriptorType));
    return descriptor + body;
}

QByteArray langIdDescriptor(const std::vector<std::uint16_t>& langIds) {
    QByteArray body;
    for (const std::uint16_t langId : langIds) {
        // Checked before each append, so at most 126 language IDs go out even when the list is
        // longer.
        if (body.size() >= kMaxStringUnits * 2) {
            break;
        }
        appendLittleEndian(body, langId);
    }
    return descriptorWithHeader(body);
}

QByteArray stringDescriptor(const QString& text) {
    QByteArray body;
    // These are UTF-16 code units, not characters: "AB" gives a 4-byte body and a descriptor whose
    // length byte is 6.
    for (const QChar unit : text.left(kMaxStringUnits)) {
        appendLittleEndian(body, unit.unicode());
    }
    return descriptorWithHeader(body);
}

std::optional<QString> identityString(const DeviceIdentity& identity, std::uint8_t index) {
    const StringIndexes indexes = stringIndexesOf(identity);
    // Index 0 is the language list and never an identity string, even though absent strings also
    // report index 0.
    if (index == 0) {
        return std::nullopt;
    }
    if (index == indexes.manufacturer) {
        return identity.manufacturer;
    }
    if (index == indexes.product) {
        return identity.product;
    }
    if (index == indexes.serialNumber) {
        return identity.serialNumber;
    }
    return std::nullopt;
}

std::optional<QByteArray> stringDescriptorAt(const DeviceConfiguration& configuration,
                                             std::uint8_t index) {
    if (const auto raw = configuration.rawStringDescriptors.find(index);
        raw != configuration.rawStringDescriptors.end()) {
        return raw->second;
    }
    if (index == 0) {
        return langIdDescriptor(configuration.langIds);
    }
    if (const auto text = identityString(configuration.identity, index)) {
        return stringDescriptor(*text);
    }
    return std::nullopt;
}

QByteArray deviceIdReply(const DeviceConfiguration& configuration) {
    if (configuration.rawDeviceIdReply) {
        return *configuration.rawDeviceIdReply;
    }
    // The length prefix counts its own two bytes and must fit in 16 bits, so the text is capped at
    // 65533 bytes.
    const QByteArray text = configuration.identity.deviceId.left(0xFFFF - 2);
    const auto length = static_cast<std::uint16_t>(text.size() + 2);
    QByteArray reply;
    // Big-endian, unlike descriptors: a 40-byte ID has length 42 and is prefixed by 0x00, 0x2A.
    reply.append(static_cast<char>(length >> 8));
    reply.append(static_cast<char>(length & 0xFF));
    return reply + text;
}

// A longer reply is cut to what the host asked for; a shorter one goes out whole.
ControlAnswer sent(const QByteArray& bytes, std::uint16_t wLength) {
    return {kIOReturnSuccess, bytes.left(wLength), false};
}

ControlAnswer stalled() {
    return {kIOUSBPipeStalled, {}, false};
}

}  // namespace

// The slots are fixed at 1, 2 and 3 whether or not the other strings exist, so a device with only
// a serial number still reports it at 3.
StringIndexes stringIndexesOf(const DeviceIdentity& identity) {
    return {static_cast<std::uint8_t>(identity.manufacturer ? 1 : 0),
            static_cast<std::uint8_t>(identity.product ? 2 : 0),
            static_cast<std::uint8_t>(identity.serialNumber ? 3 : 0)};
}

ControlAnswer answerControlRequest(const DeviceConfiguration& configuration,
                                   const DeviceRequest& request) {
    const auto descriptorType = static_cast<std::uint8_t>(request.wValue >> 8);
    const auto descriptorIndex = static_cast<std::uint8_t>(request.wValue & 0xFF);
    // The printer class carries the interface number in wIndex's high byte; only interface 0
    // answers GET_DEVICE_ID.
    const auto interfaceNumber = static_cast<std::uint8_t>(request.wIndex >> 8);

    if (request.bmRequestType == kStandardDeviceToHost && request.bRequest == kGetDescriptor &&
        descriptorType == kStringDescriptorType) {
        // Like most devices, the language asked for does not change the text.
        const auto descriptor = stringDescriptorAt(configuration, descriptorIndex);
        return descriptor ? sent(*descriptor, request.wLength) : stalled();
    }
    if (request.bmRequestType == kClassInterfaceToHost && request.bRequest == kGetDeviceId &&
        interfaceNumber == 0) {
        return sent(deviceIdReply(configuration), request.wLength);
    }
    if ((request.bmRequestType == kClassInterfaceFromHost ||
         request.bmRequestType == kClassOtherFromHost) &&
        request.bRequest == kSoftReset) {
        // No bytes move; the caller acts on the flag.
        return {kIOReturnSuccess, {}, true};
    }
    return stalled();
}

}  // namespace sim
