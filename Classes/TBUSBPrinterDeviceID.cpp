// The IEEE 1284 device ID and the USB string descriptors: reading, decoding,
// substrings, vendor names and the language of string requests.

#include <QStringDecoder>
#include <algorithm>

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/foundation/SystemLog.h"

using namespace platform::usb;
using KOVRIN_NSStringAdditions::CompareOption;

namespace {

constexpr std::uint16_t kDeviceIDBufferSize = 65535;
constexpr std::uint32_t kDeviceIDTimeoutMs = 100;
constexpr std::uint8_t kClassInterfaceIn = 0xA1;
constexpr std::uint8_t kGetDeviceID = 0;

constexpr std::uint8_t kStandardDeviceIn = 0x80;
constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint16_t kStringDescriptor = 0x0300;
constexpr std::uint16_t kDescriptorBufferSize = 256;
constexpr std::uint32_t kDescriptorNoDataTimeoutMs = 500;
constexpr std::uint32_t kLanguagesTimeoutMs = 2000;
constexpr std::uint32_t kStringTimeoutMs = 1000;

constexpr std::uint16_t kLanguageEnglish = 9;
std::uint16_t primaryLanguage(std::uint16_t langId) {
    return langId & 0x3FF;
}
std::uint16_t subLanguage(std::uint16_t langId) {
    return langId >> 10;
}

std::uint8_t byteAt(const QByteArray& bytes, qsizetype offset) {
    return static_cast<std::uint8_t>(bytes.at(offset));
}

// Where needle first occurs in haystack at or after from, honouring the
// case-insensitive, backwards and anchored options. An empty needle is never
// found, as the platform's search has it.
std::optional<qsizetype> find(const QString& haystack, const QString& needle, qsizetype from,
                              TBUSBPrinter::CompareOptions options) {
    if (needle.isEmpty() || from > haystack.size()) {
        return std::nullopt;
    }
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(CompareOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool anchored = options.testFlag(CompareOption::Anchored);
    const QStringView range = QStringView(haystack).mid(from);
    qsizetype found = -1;
    if (options.testFlag(CompareOption::Backwards)) {
        found = range.lastIndexOf(needle, -1, sensitivity);
        if (anchored && found != range.size() - needle.size()) {
            found = -1;
        }
    } else {
        found = anchored ? (range.startsWith(needle, sensitivity) ? 0 : -1)
                         : range.indexOf(needle, 0, sensitivity);
    }
    if (found < 0) {
        return std::nullopt;
    }
    return from + found;
}

}  // namespace

// ---- The device ID ----

void TBUSBPrinter::update1284DeviceID(DeviceIDBlock completion) {
    performInlineOnCommandQueue([self = shared_from_this(), completion = std::move(completion)] {
        const auto interface = self->interfaceInterface();
        if (!interface) {
            return;
        }
        const std::optional<QString> text = self->readDeviceID(*interface);
        if (text) {
            self->performSyncOnMainQueue([&] { self->setRaw1284DeviceID(text); });
        }
        if (completion) {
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
    request.wValue = static_cast<std::uint16_t>(configuration - 1);
    request.wIndex = static_cast<std::uint16_t>(number * 256 + alternate);
    request.wLength = kDeviceIDBufferSize;
    request.pData = buffer.data();
    request.noDataTimeout = kDeviceIDTimeoutMs;
    request.completionTimeout = kDeviceIDTimeoutMs;
    // Without its two length bytes a reply says nothing.
    _deviceIDRequestResult = interface.controlRequestTO(request);
    if (_deviceIDRequestResult != kIOReturnSuccess || request.wLenDone < 2) {
        return std::nullopt;
    }
    const auto length = static_cast<unsigned>(byteAt(buffer, 0) << 8 | byteAt(buffer, 1));
    platform::NSLog(QStringLiteral("Found a %1 character device ID ... \n").arg(length));
    if (length == 0) {
        return QStringLiteral("(null)");
    }
    // The text ends at the declared length, at the bytes actually received or
    // at a NUL, whichever comes first.
    const qsizetype received = std::min<qsizetype>(request.wLenDone, buffer.size());
    const qsizetype end =
        std::min<qsizetype>({static_cast<qsizetype>(length), kDeviceIDBufferSize - 1, received});
    QByteArray bytes = end > 2 ? buffer.mid(2, end - 2) : QByteArray();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        bytes.truncate(nul);
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void TBUSBPrinter::decodeDeviceID(const QString& deviceID, const DecodedBlock& decoded) const {
    const auto field = [&deviceID](std::initializer_list<const char*> prefixes) {
        for (const char* prefix : prefixes) {
            if (auto value = noninclusiveCaseInsensitiveSubstringFromString(
                    deviceID, QString::fromLatin1(prefix), QStringLiteral(";"))) {
                return value;
            }
        }
        return std::optional<QString>();
    };
    const QString manufacturer = *normalizedVendorString(
        field({"MFG:", "MANUFACTURER:"}).value_or(QStringLiteral("unknown")));
    const QString model = field({"MDL:", "MODEL:"}).value_or(QStringLiteral("unknown"));
    std::optional<QString> serialNumber = field({"SERN:"});
    if (!serialNumber) {
        serialNumber = serialNumberUSB();
    }
    const std::optional<QString> description = field({"DESCRIPTION:", "DES:"});
    if (decoded) {
        decoded(manufacturer, model, serialNumber, description);
    }
}

// ---- Substrings and vendor names ----

std::optional<QString> TBUSBPrinter::substringFromString(const std::optional<QString>& string,
                                                         const std::optional<QString>& prefix,
                                                         const std::optional<QString>& terminator,
                                                         CompareOptions options, bool inclusive) {
    if (!string || string->isEmpty()) {
        return string;
    }
    qsizetype start = 0;
    qsizetype searchFrom = 0;
    if (prefix) {
        const auto found = find(*string, *prefix, 0, options);
        if (!found) {
            return std::nullopt;
        }
        searchFrom = *found + prefix->size();
        start = inclusive ? *found : searchFrom;
    }
    qsizetype end = string->size();
    if (terminator) {
        const auto found = find(*string, *terminator, searchFrom, options);
        if (!found) {
            return std::nullopt;
        }
        end = inclusive ? *found + terminator->size() : *found;
    }
    return string->mid(start, end - start);
}

std::optional<QString> TBUSBPrinter::noninclusiveCaseInsensitiveSubstringFromString(
    const std::optional<QString>& string, const std::optional<QString>& prefix,
    const std::optional<QString>& terminator) {
    return substringFromString(string, prefix, terminator, CompareOption::CaseInsensitive, false);
}

std::optional<QString> TBUSBPrinter::normalizedVendorString(const std::optional<QString>& vendor) {
    if (!vendor) {
        return std::nullopt;
    }
    const auto is = [&vendor](const char* name) {
        return vendor->compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Tavikon") || is("Tavikon ")) {
        return QStringLiteral("TVK");
    }
    if (is("HEWLETT-PACKARD")) {
        return QStringLiteral("HP");
    }
    return vendor;
}

// ---- Languages of string requests ----

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinter::langIds() {
    {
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
    request.wIndex = 0;
    request.wLength = kDescriptorBufferSize;
    request.pData = buffer.data();
    request.noDataTimeout = kDescriptorNoDataTimeoutMs;
    request.completionTimeout = kLanguagesTimeoutMs;
    // A failed read stores nothing, so the next request tries again.
    if (interface->controlRequestTO(request) != kIOReturnSuccess || request.wLenDone < 4) {
        return std::nullopt;
    }
    const qsizetype end = std::min<qsizetype>({byteAt(buffer, 0), request.wLenDone, buffer.size()});
    IndexSet languages;
    std::uint16_t chosen = 0;
    // English wins over every other language, the smallest English
    // sublanguage (US English first of all) among them; ties keep the earlier.
    for (qsizetype offset = 2; offset + 1 < end; offset += 2) {
        const auto langId =
            static_cast<std::uint16_t>(byteAt(buffer, offset) | byteAt(buffer, offset + 1) << 8);
        languages.insert(langId);
        const bool english = primaryLanguage(langId) == kLanguageEnglish;
        if (offset == 2 || (english && (primaryLanguage(chosen) != kLanguageEnglish ||
                                        subLanguage(langId) < subLanguage(chosen)))) {
            chosen = langId;
        }
    }
    std::lock_guard lock(_languagesMutex);
    if (!_langIds) {
        _langIds = std::move(languages);
        _langId = chosen;
    }
    return _langIds;
}

void TBUSBPrinter::setLangId(std::uint16_t langId) {
    const auto languages = langIds();
    if (languages && languages->contains(langId)) {
        std::lock_guard lock(_languagesMutex);
        _langId = langId;
    }
}

std::uint16_t TBUSBPrinter::langId() {
    {
        std::lock_guard lock(_languagesMutex);
        if (_langId != 0) {
            return _langId;
        }
    }
    langIds();
    std::lock_guard lock(_languagesMutex);
    return _langId;
}

// ---- String descriptors ----

std::optional<QString> TBUSBPrinter::descriptorStringAtIndex(int index) {
    const auto stringIndex = static_cast<std::uint8_t>(index & 0xFF);
    const auto interface = interfaceInterface();
    if (stringIndex == 0 || !interface) {
        return std::nullopt;
    }
    QByteArray buffer(kDescriptorBufferSize, '\0');
    DeviceRequest request;
    request.bmRequestType = kStandardDeviceIn;
    request.bRequest = kGetDescriptor;
    request.wValue = static_cast<std::uint16_t>(kStringDescriptor + stringIndex);
    request.wIndex = langId();
    request.wLength = kDescriptorBufferSize;
    request.pData = buffer.data();
    request.noDataTimeout = kDescriptorNoDataTimeoutMs;
    request.completionTimeout = kStringTimeoutMs;
    if (interface->controlRequestTO(request) != kIOReturnSuccess || request.wLenDone < 2) {
        return std::nullopt;
    }
    // Bounded by the bytes received as well as the descriptor's own length,
    // in whole code units; trailing NUL code units are not text.
    qsizetype units = std::min<qsizetype>({byteAt(buffer, 0), request.wLenDone, buffer.size()}) / 2;
    while (units > 1 && byteAt(buffer, units * 2 - 2) == 0 && byteAt(buffer, units * 2 - 1) == 0) {
        --units;
    }
    if (units < 2) {
        return std::nullopt;
    }
    QString text;
    text.reserve(units - 1);
    for (qsizetype unit = 1; unit < units; ++unit) {
        text.append(QChar(
            static_cast<char16_t>(byteAt(buffer, unit * 2) | byteAt(buffer, unit * 2 + 1) << 8)));
    }
    return text;
}

// What tells the three descriptor strings apart.
struct TBUSBPrinter::DescriptorStringKind {
    IOReturn (UsbDevice::*stringIndex)(std::uint8_t& index);
    const char* indexCall;
    void (TBUSBPrinter::*store)(const std::optional<QString>& value);
    const char* gotLine;
    bool normalized;
};

void TBUSBPrinter::getUSBString(const DescriptorStringKind& kind) {
    performInlineOnCommandQueue([self = shared_from_this(), kind] {
        const auto device = self->deviceInterface();
        if (!device) {
            return;
        }
        std::uint8_t index = 0;
        if (const IOReturn result = (*device.*kind.stringIndex)(index);
            result != kIOReturnSuccess) {
            platform::NSLog(
                QStringLiteral("%1 returned %2\n")
                    .arg(QString::fromUtf8(kind.indexCall), LogText::errorName(result)));
            return;
        }
        std::optional<QString> text = self->descriptorStringAtIndex(index);
        if (kind.normalized) {
            text = normalizedVendorString(text);
        }
        self->performSyncOnMainQueue([&] { ((*self).*kind.store)(text); });
        platform::NSLog(QString::fromUtf8(kind.gotLine) + LogText::orNull(text));
    });
}

void TBUSBPrinter::getUSBVendorString() {
    getUSBString({&UsbDevice::usbGetManufacturerStringIndex, "USBGetManufacturerStringIndex()",
                  &TBUSBPrinter::setVendorUSB, "got USB vendor:", true});
}

void TBUSBPrinter::getUSBProductString() {
    getUSBString({&UsbDevice::usbGetProductStringIndex, "USBGetProductStringIndex()",
                  &TBUSBPrinter::setProductUSB, "got USB product:", false});
}

void TBUSBPrinter::getUSBSerialNumberString() {
    getUSBString({&UsbDevice::usbGetSerialNumberStringIndex, "USBGetSerialNumberStringIndex()",
                  &TBUSBPrinter::setSerialNumberUSB, "got USB Serial Number:", false});
}
