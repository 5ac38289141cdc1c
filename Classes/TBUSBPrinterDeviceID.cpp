// The IEEE 1284 device ID and the USB string descriptors: reading, decoding,
// substrings, vendor names and the language of string requests.

#include <algorithm>

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/DeviceID.h"
#include "protocol/StringDescriptors.h"

using namespace platform::usb;
using KOVRIN_NSStringAdditions::CompareOption;
using protocol::kDeviceIDBufferSize;

namespace {

// Used as both the no-data and the completion timeout of the device-ID request, so a silent
// printer costs at most this long.
constexpr std::uint32_t kDeviceIDTimeoutMs = 100;
// By the USB request-type encoding, 0xA1 is device-to-host, class request, interface recipient;
// request 0 of the printer class is the device-ID request.
constexpr std::uint8_t kClassInterfaceIn = 0xA1;
constexpr std::uint8_t kGetDeviceID = 0;

// 0x80 is device-to-host, standard request, device recipient; GET_DESCRIPTOR (6) takes the
// descriptor type (3, string) in the high byte of wValue and the string index in the low byte.
constexpr std::uint8_t kStandardDeviceIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint16_t kStringDescriptor = 0x0300;
// A descriptor's length is one byte, so no string descriptor needs more than 255 bytes.
constexpr std::uint16_t kDescriptorBufferSize = 256;
constexpr std::uint32_t kDescriptorNoDataTimeoutMs = 500;
constexpr std::uint32_t kLanguagesTimeoutMs = 2000;
constexpr std::uint32_t kStringTimeoutMs = 1000;

// The part of a request's buffer that the device filled: whatever lies past
// it is not the device's answer.
QByteArrayView receivedBytes(const QByteArray& buffer, const DeviceRequest& request) {
    // Clamped to the buffer so the view never reaches past the allocated bytes; e.g. wLenDone 40
    // in a 256-byte buffer gives the first 40 bytes.
    return QByteArrayView(buffer).first(std::min<qsizetype>(request.wLenDone, buffer.size()));
}

}  // namespace

// ---- The device ID ----

void TBUSBPrinter::update1284DeviceID(DeviceIDBlock completion) {
    // The object is kept alive by the captured shared pointer. With no interface the block returns
    // early and the completion is not called at all.
    performInlineOnCommandQueue([self = shared_from_this(), completion = std::move(completion)] {
        const auto interface = self->interfaceInterface();
        if (!interface) {
            return;
        }
        // Returns nullopt on any failed query or a short reply, so the stored ID is only replaced
        // when a reply was decoded.
        const std::optional<QString> text = self->readDeviceID(*interface);
        if (text) {
            // The hop is synchronous, so capturing text by reference holds: it is still in scope
            // while the main queue runs the block.
            self->performSyncOnMainQueue([&] { self->setRaw1284DeviceID(text); });
        }
        if (completion) {
            // The flag repeats whether text holds a value; on failure the completion gets false
            // and nullopt.
            completion(text.has_value(), text);
        }
    });
}

std::optional<QString> TBUSBPrinter::readDeviceID(UsbInterface& interface) {
    const auto failure = [](const char* call, IOReturn result) {
        return QStringLiteral("%1 returned %2 [%3]\n")
            .arg(QString::fromUtf8(call), LogText::errorName(result),
                 LogText::hex(static_cast<std::uint32_t>(result)));
    };
    std::uint8_t configuration = 0;
    if (const IOReturn result = interface.getConfigurationValue(configuration);
        result != kIOReturnSuccess) {
        platform::NSLog(failure("GetConfigurationValue()", result));
        return std::nullopt;
    }
    std::uint8_t number = 0;
    if (const IOReturn result = interface.getInterfaceNumber(number); result != kIOReturnSuccess) {
        LogText::writeToStandardError(QStringLiteral("ERROR: ") +
                                      failure("GetInterfaceNumber()", result));
        return std::nullopt;
    }
    std::uint8_t alternate = 0;
    if (const IOReturn result = interface.getAlternateSetting(alternate);
        result != kIOReturnSuccess) {
        LogText::writeToStandardError(QStringLiteral("ERROR: ") +
                                      failure("GetAlternateSetting()", result));
        return std::nullopt;
    }
    QByteArray buffer(kDeviceIDBufferSize, '\0');
    DeviceRequest request;
    request.bmRequestType = kClassInterfaceIn;
    request.bRequest = kGetDeviceID;
    // The class request takes a zero-based configuration index, while the configuration value
    // counts from 1: configuration 1 gives wValue 0.
    request.wValue = static_cast<std::uint16_t>(configuration - 1);
    // Interface number in the high byte, alternate setting in the low: interface 1, alternate 2
    // gives 256 + 2 = 0x0102.
    request.wIndex = static_cast<std::uint16_t>(number * 256 + alternate);
    // wLength equals the buffer size, so the device cannot write past the buffer.
    request.wLength = static_cast<std::uint16_t>(kDeviceIDBufferSize);
    request.pData = buffer.data();
    request.noDataTimeout = kDeviceIDTimeoutMs;
    request.completionTimeout = kDeviceIDTimeoutMs;
    // Without its two length bytes a reply says nothing.
    _deviceIDRequestResult = interface.controlRequestTO(request);
    // The result is kept in _deviceIDRequestResult even on failure, so it reflects the last
    // attempt.
    if (_deviceIDRequestResult != kIOReturnSuccess || request.wLenDone < 2) {
        return std::nullopt;
    }
    const QByteArrayView received = receivedBytes(buffer, request);
    // The logged number is the length the reply declares in its first two bytes, which may differ
    // from the number of bytes actually received.
    platform::NSLog(QStringLiteral("Found a %1 character device ID ... \n")
                        .arg(protocol::deviceIDDeclaredLength(received)));
    return protocol::deviceIDText(received);
}

void TBUSBPrinter::decodeDeviceID(const QString& deviceID, const DecodedBlock& decoded) const {
    // value_or always hands normalizedVendorString a value, and it returns nullopt only for
    // nullopt input, so the dereference always has a string.
    const QString manufacturer =
        *normalizedVendorString(protocol::deviceIDField(deviceID, {"MFG:", "MANUFACTURER:"})
                                    .value_or(QStringLiteral("unknown")));
    const QString model =
        protocol::deviceIDField(deviceID, {"MDL:", "MODEL:"}).value_or(QStringLiteral("unknown"));
    // Only the SERN: key is read from the ID; without it the USB serial-number string stands in,
    // which may itself be nullopt.
    std::optional<QString> serialNumber = protocol::deviceIDField(deviceID, {"SERN:"});
    if (!serialNumber) {
        serialNumber = serialNumberUSB();
    }
    const std::optional<QString> description =
        protocol::deviceIDField(deviceID, {"DESCRIPTION:", "DES:"});
    // An empty callback discards the decoded fields.
    if (decoded) {
        decoded(manufacturer, model, serialNumber, description);
    }
}

// ---- Substrings and vendor names ----

std::optional<QString> TBUSBPrinter::substringFromString(const std::optional<QString>& string,
                                                         const std::optional<QString>& prefix,
                                                         const std::optional<QString>& terminator,
                                                         CompareOptions options, bool inclusive) {
    return protocol::substringFromString(string, prefix, terminator, options, inclusive);
}

std::optional<QString> TBUSBPrinter::noninclusiveCaseInsensitiveSubstringFromString(
    const std::optional<QString>& string, const std::optional<QString>& prefix,
    const std::optional<QString>& terminator) {
    // Case-insensitive, and the prefix and terminator are left out of the result.
    return substringFromString(string, prefix, terminator, CompareOption::CaseInsensitive, false);
}

std::optional<QString> TBUSBPrinter::normalizedVendorString(const std::optional<QString>& vendor) {
    if (!vendor) {
        return std::nullopt;
    }
    const auto is = [&vendor](const char* name) {
        // A whole-string comparison, ignoring case: a vendor with further words after the name
        // does not match and passes through unchanged.
        return vendor->compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Tavikon") || is("Tavikon ")) {
        return QStringLiteral("TVK");
    }
    if (is("HEWLETT-PACKARD")) {
        return QStringLiteral("HP");
    }
    // Any other vendor is returned exactly as given.
    return vendor;
}

// ---- Languages of string requests ----

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinter::langIds() {
    {
        // The cache is checked in its own scope so the mutex is released before the USB request,
        // which can take up to two seconds.
        std::lock_guard lock(_languagesMutex);
        if (_langIds) {
            return _langIds;
        }
    }
    const auto interface = interfaceInterface();
    if (!interface) {
        return std::nullopt;
    }
    QByteArray buffer(kDescriptorBufferSize, '\0');
    DeviceRequest request;
    request.bmRequestType = kStandardDeviceIn;
    request.bRequest = kGetDescriptor;
    request.wValue = kStringDescriptor;
    // String index 0 with language 0 asks for the device's table of supported languages rather
    // than a string.
    request.wIndex = 0;
    request.wLength = kDescriptorBufferSize;
    request.pData = buffer.data();
    request.noDataTimeout = kDescriptorNoDataTimeoutMs;
    request.completionTimeout = kLanguagesTimeoutMs;
    // A failed read stores nothing, so the next request tries again.
    if (interface->controlRequestTO(request) != kIOReturnSuccess) {
        return std::nullopt;
    }
    // The parsed reply gives the listed languages and the one chosen for string requests; an
    // unparsable reply stores nothing, like a failed read.
    auto languages = protocol::descriptorLanguages(receivedBytes(buffer, request));
    if (!languages) {
        return std::nullopt;
    }
    std::lock_guard lock(_languagesMutex);
    // Two threads can both read the table; only the first result is stored, so _langIds and
    // _langId always come from the same reply.
    if (!_langIds) {
        _langIds = std::move(languages->listed);
        _langId = languages->chosen;
    }
    return _langIds;
}

void TBUSBPrinter::setLangId(std::uint16_t langId) {
    const auto languages = langIds();
    // An ID the device does not list is ignored; the call also triggers the language read when
    // nothing is cached.
    if (languages && languages->contains(langId)) {
        std::lock_guard lock(_languagesMutex);
        _langId = langId;
    }
}

std::uint16_t TBUSBPrinter::langId() {
    {
        std::lock_guard lock(_languagesMutex);
        // Zero means no language has been chosen yet.
        if (_langId != 0) {
            return _langId;
        }
    }
    // Fills _langId when the read succeeds; if it fails, _langId stays 0 and 0 is returned.
    langIds();
    std::lock_guard lock(_languagesMutex);
    return _langId;
}

// ---- String descriptors ----

std::optional<QString> TBUSBPrinter::descriptorStringAtIndex(int index) {
    // Only the low byte is kept: 0x101 becomes 1. Index 0 names the language table, not a string,
    // so it is refused.
    const auto stringIndex = static_cast<std::uint8_t>(index & 0xFF);
    const auto interface = interfaceInterface();
    if (stringIndex == 0 || !interface) {
        return std::nullopt;
    }
    QByteArray buffer(kDescriptorBufferSize, '\0');
    DeviceRequest request;
    request.bmRequestType = kStandardDeviceIn;
    request.bRequest = kGetDescriptor;
    // The index goes in the low byte: index 2 gives 0x0302.
    request.wValue = static_cast<std::uint16_t>(kStringDescriptor + stringIndex);
    // May first trigger the language-table read; 0 is sent when no language is known.
    request.wIndex = langId();
    request.wLength = kDescriptorBufferSize;
    request.pData = buffer.data();
    request.noDataTimeout = kDescriptorNoDataTimeoutMs;
    request.completionTimeout = kStringTimeoutMs;
    // A string descriptor begins with its length and type bytes, so a shorter reply holds no text.
    if (interface->controlRequestTO(request) != kIOReturnSuccess || request.wLenDone < 2) {
        return std::nullopt;
    }
    return protocol::descriptorString(receivedBytes(buffer, request));
}

// What tells the three descriptor strings apart.
struct TBUSBPrinter::DescriptorStringKind {
    // Getter on the device handle that yields this string's index.
    IOReturn (UsbDevice::*stringIndex)(std::uint8_t& index);
    // Getter name used in the failure log.
    const char* indexCall;
    // Setter that receives the string, or nullopt.
    void (TBUSBPrinter::*store)(const std::optional<QString>& value);
    // Prefix of the log line written after the read.
    const char* gotLine;
    // True only for the vendor string, which is passed through normalizedVendorString.
    bool normalized;
};

void TBUSBPrinter::getUSBString(const DescriptorStringKind& kind) {
    // The kind is captured by value, so the block does not depend on the caller's argument.
    performInlineOnCommandQueue([self = shared_from_this(), kind] {
        const auto device = self->deviceInterface();
        if (!device) {
            return;
        }
        std::uint8_t index = 0;
        // Calls the index getter through the member pointer on the device handle.
        if (const IOReturn result = (*device.*kind.stringIndex)(index);
            result != kIOReturnSuccess) {
            platform::NSLog(
                QStringLiteral("%1 returned %2\n")
                    .arg(QString::fromUtf8(kind.indexCall), LogText::errorName(result)));
            return;
        }
        // A device without this string reports index 0, which yields nullopt; the setter is still
        // called, so the stored value is cleared.
        std::optional<QString> text = self->descriptorStringAtIndex(index);
        if (kind.normalized) {
            text = normalizedVendorString(text);
        }
        // Synchronous, so text can be captured by reference.
        self->performSyncOnMainQueue([&] { ((*self).*kind.store)(text); });
        platform::NSLog(QString::fromUtf8(kind.gotLine) + LogText::orNull(text));
    });
}

void TBUSBPrinter::getUSBVendorString() {
    // The only kind that normalizes its string.
    getUSBString({&UsbDevice::usbGetManufacturerStringIndex, "USBGetManufacturerStringIndex()",
                  &TBUSBPrinter::setVendorUSB, "got USB vendor:", true});
}

void TBUSBPrinter::getUSBProductString() {
    // Product string, stored unnormalized.
    getUSBString({&UsbDevice::usbGetProductStringIndex, "USBGetProductStringIndex()",
                  &TBUSBPrinter::setProductUSB, "got USB product:", false});
}

void TBUSBPrinter::getUSBSerialNumberString() {
    // Serial number string, stored unnormalized.
    getUSBString({&UsbDevice::usbGetSerialNumberStringIndex, "USBGetSerialNumberStringIndex()",
                  &TBUSBPrinter::setSerialNumberUSB, "got USB Serial Number:", false});
}
