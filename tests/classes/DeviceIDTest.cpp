/*
 * Checks how a printer learns its names from the device. Pure helpers decode the device ID string
 * into manufacturer, model, serial number and description, cut substrings between a prefix and a
 * terminator, and normalise vendor names. Further tests run real control transfers against a
 * simulated device. They show that the device ID and the USB string descriptors are bounded by
 * both their declared length and the bytes received. They also show that the language for string
 * requests is chosen from the device's list, and that the descriptor strings are read when the
 * printer is created.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SimulatedPrinterFixture.h"
#include "sim/DefaultPipe.h"

using KOVRIN_NSStringAdditions::CompareOption;
using Options = TBUSBPrinter::CompareOptions;

namespace {

// One device ID string and the four values decodeDeviceID must report for it.
struct DecodeCase {
    const char* deviceID;
    const char* manufacturer;
    const char* model;
    // The SERN field if the string has one, otherwise the USB serial number set on the printer.
    std::optional<QString> serialNumber;
    // None when no description field is found.
    std::optional<QString> description;
};

class DeviceIDDecoding : public ::testing::TestWithParam<DecodeCase> {};

}  // namespace

TEST_P(DeviceIDDecoding, FindsTheFieldsOrTheirStandIns) {
    const DecodeCase& c = GetParam();
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    // The USB serial number stands in when the device ID has no serial field.
    printer->setSerialNumberUSB(QStringLiteral("USB-SN"));
    bool called = false;
    // The callback must have run by the time decodeDeviceID returns, since called is checked right
    // after.
    printer->decodeDeviceID(
        QString::fromUtf8(c.deviceID),
        [&](const QString& manufacturer, const QString& model,
            const std::optional<QString>& serialNumber, const std::optional<QString>& description) {
            called = true;
            EXPECT_EQ(manufacturer, c.manufacturer);
            EXPECT_EQ(model, c.model);
            EXPECT_EQ(serialNumber, c.serialNumber);
            EXPECT_EQ(description, c.description);
        });
    EXPECT_TRUE(called);
}

// The rows cover several cases. Keys may be in capitals or lower case, or be long names such as
// MANUFACTURER and DESCRIPTION. A vendor with a trailing space is still shortened. A missing
// manufacturer and model are reported as unknown, and empty values stay empty.
INSTANTIATE_TEST_SUITE_P(
    Fields, DeviceIDDecoding,
    ::testing::Values(
        DecodeCase{"MFG:Tavikon;MDL:P1;CMD:TVKRASTER;", "TVK", "P1", "USB-SN", std::nullopt},
        DecodeCase{"mfg:HEWLETT-PACKARD;model:X;", "HP", "X", "USB-SN", std::nullopt},
        // A last field without its semicolon is not found.
        DecodeCase{"MFG:A;MDL:B;SERN:123", "A", "B", "USB-SN", std::nullopt},
        DecodeCase{"SERN:123;MANUFACTURER:Tavikon ;MDL:B;DES:Photo;", "TVK", "B", "123", "Photo"},
        DecodeCase{"DESCRIPTION:Long;DES:Short;", "unknown", "unknown", "USB-SN", "Long"},
        DecodeCase{"MFG:;MDL:;", "", "", "USB-SN", std::nullopt}));

namespace {

// One call of substringFromString: its inputs and its result, where null means not found.
struct SubstringCase {
    std::optional<QString> string;
    std::optional<QString> prefix;
    std::optional<QString> terminator;
    // Compare options for the search; the empty set compares case-sensitively.
    Options options;
    // Whether the prefix and the terminator are kept in the result.
    bool inclusive;
    std::optional<QString> expected;
};

class Substrings : public ::testing::TestWithParam<SubstringCase> {};

const Options kCaseInsensitive = CompareOption::CaseInsensitive;

}  // namespace

TEST_P(Substrings, CutBetweenPrefixAndTerminator) {
    const SubstringCase& c = GetParam();
    EXPECT_EQ(
        TBUSBPrinter::substringFromString(c.string, c.prefix, c.terminator, c.options, c.inclusive),
        c.expected);
}

// A null string gives null, while an empty one gives an empty result. A prefix or terminator that
// is not found gives null. A null prefix means the start of the string and a null terminator its
// end. inclusive keeps both markers.
INSTANTIATE_TEST_SUITE_P(
    Ranges, Substrings,
    ::testing::Values(SubstringCase{std::nullopt, "A:", ";", {}, false, std::nullopt},
                      SubstringCase{"", "A:", ";", {}, false, ""},
                      SubstringCase{"A:1;B:2;", "B:", ";", {}, false, "2"},
                      SubstringCase{"A:1;B:2;", "B:", ";", {}, true, "B:2;"},
                      SubstringCase{"A:1;B:2;", "b:", ";", {}, false, std::nullopt},
                      SubstringCase{"A:1;B:2;", "b:", ";", kCaseInsensitive, false, "2"},
                      SubstringCase{"A:1;B:2", "B:", ";", {}, false, std::nullopt},
                      SubstringCase{"A:1;B:2", "B:", std::nullopt, {}, false, "2"},
                      SubstringCase{"A:1;B:2", std::nullopt, ";", {}, false, "A:1"},
                      SubstringCase{"A:1;B:2", std::nullopt, ";", {}, true, "A:1;"},
                      SubstringCase{"A:1;B:2", std::nullopt, std::nullopt, {}, false, "A:1;B:2"},
                      // The terminator is looked for after the prefix only.
                      SubstringCase{";A:1", "A:", ";", {}, false, std::nullopt},
                      // An empty prefix is never found.
                      SubstringCase{"A:1;", "", ";", {}, false, std::nullopt}));

TEST(VendorNames, AreNormalisedAsWholeNamesInAnyCase) {
    // Names are matched whole and in any case, with at most one trailing space. Longer names,
    // other vendors, the empty string and null pass through unchanged.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {"Tavikon", "TVK"},
        {"tavikon ", "TVK"},
        {"Tavikon  ", "Tavikon  "},
        {"Tavikon Co", "Tavikon Co"},
        {"Hewlett-Packard", "HP"},
        {"Canon", "Canon"},
        {"", ""},
        {std::nullopt, std::nullopt}};
    for (const auto& [vendor, expected] : cases) {
        EXPECT_EQ(TBUSBPrinter::normalizedVendorString(vendor), expected)
            << vendor.value_or("(null)").toStdString();
    }
}

// ---- Reading from the device ----

namespace {

// One raw reply to the device ID request, and the text raw1284DeviceID must return for it.
struct DeviceIDReplyCase {
    const char* name;
    QByteArray reply;
    std::optional<QString> text;  // none: the read fails
};

class DeviceIDReplies : public SimulatedPrinterFixture,
                        public ::testing::WithParamInterface<DeviceIDReplyCase> {};

}  // namespace

TEST_P(DeviceIDReplies, AreBoundedByTheDeclaredLengthAndTheBytesReceived) {
    const DeviceIDReplyCase& c = GetParam();
    // The default simulated device, with only its raw device ID reply changed.
    auto configuration = kr5Configuration();
    configuration.rawDeviceIdReply = c.reply;
    const auto printer = createPrinter<TBUSBPrinter>(*attach(configuration));

    // A failed read leaves no device ID at all.
    EXPECT_EQ(printer->raw1284DeviceID(), c.text);
    // Only a device ID read gives the printer its queue and its service.
    EXPECT_EQ(printer->printerCommandQueue() != nullptr, c.text.has_value());
    EXPECT_EQ(printer->deviceObject() != 0, c.text.has_value());
}

// The two length bytes are big-endian and count themselves: 0x0010 keeps 14 text characters,
// 0x0008 keeps 6, and 0x0001 keeps none. A zero length gives the literal text "(null)". The text
// also stops at the bytes received and at a NUL. Text that is not UTF-8, or a reply without both
// length bytes, fails the read.
INSTANTIATE_TEST_SUITE_P(
    Replies, DeviceIDReplies,
    ::testing::Values(
        DeviceIDReplyCase{"ZeroLength", QByteArray::fromHex("0000"), "(null)"},
        DeviceIDReplyCase{"Length16", QByteArray::fromHex("0010") + "MFG:Tavikon;MDL:X;",
                          "MFG:Tavikon;MD"},
        DeviceIDReplyCase{"DeclaredLongerThanReceived",
                          QByteArray::fromHex("0040") + "MFG:Tavikon;MDL:P1;",
                          "MFG:Tavikon;MDL:P1;"},
        DeviceIDReplyCase{"DeclaredShorterThanText", QByteArray::fromHex("0008") + "MFG:Tavikon;",
                          "MFG:Ta"},
        DeviceIDReplyCase{"DeclaredOne", QByteArray::fromHex("0001") + "MFG:A;", ""},
        DeviceIDReplyCase{"EndsAtNul",
                          QByteArray::fromHex("0010") + QByteArray("MFG:A;\0MDL:B;xx", 15),
                          "MFG:A;"},
        DeviceIDReplyCase{"NotUtf8", QByteArray::fromHex("0005fffe41"), std::nullopt},
        DeviceIDReplyCase{"NoLengthBytes", QByteArray::fromHex("00"), std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

namespace {

// The device's own interface, except that every control request leaves
// rubbish in the buffer past the bytes it reports, as a backend may.
class RubbishPastTheReplyInterface final : public platform::usb::UsbInterface {
  public:
    using IOReturn = platform::usb::IOReturn;

    // Wraps the device's own interface; every call except controlRequestTO is forwarded unchanged.
    explicit RubbishPastTheReplyInterface(std::shared_ptr<UsbInterface> device)
        : _device(std::move(device)) {}

    // After the wrapped request runs, fills the buffer from wLenDone up to wLength with 'Z'. A
    // reader that trusts the requested length instead of the length done would see those bytes.
    IOReturn controlRequestTO(platform::usb::DeviceRequest& request) override {
        const IOReturn result = _device->controlRequestTO(request);
        // Nothing is filled when there is no buffer or the request filled all of it.
        if (request.pData && request.wLenDone < request.wLength) {
            std::memset(static_cast<char*>(request.pData) + request.wLenDone, 'Z',
                        request.wLength - request.wLenDone);
        }
        return result;
    }

    IOReturn getInterfaceClass(std::uint8_t& value) override {
        return _device->getInterfaceClass(value);
    }
    IOReturn getInterfaceSubClass(std::uint8_t& value) override {
        return _device->getInterfaceSubClass(value);
    }
    IOReturn getDeviceVendor(std::uint16_t& value) override {
        return _device->getDeviceVendor(value);
    }
    IOReturn getDeviceProduct(std::uint16_t& value) override {
        return _device->getDeviceProduct(value);
    }
    IOReturn getLocationID(std::uint32_t& value) override { return _device->getLocationID(value); }
    IOReturn getDevice(platform::usb::Service& value) override { return _device->getDevice(value); }
    IOReturn getConfigurationValue(std::uint8_t& value) override {
        return _device->getConfigurationValue(value);
    }
    IOReturn getInterfaceNumber(std::uint8_t& value) override {
        return _device->getInterfaceNumber(value);
    }
    IOReturn getAlternateSetting(std::uint8_t& value) override {
        return _device->getAlternateSetting(value);
    }
    IOReturn usbInterfaceOpenSeize() override { return _device->usbInterfaceOpenSeize(); }
    IOReturn usbInterfaceClose() override { return _device->usbInterfaceClose(); }
    IOReturn getNumEndpoints(std::uint8_t& count) override {
        return _device->getNumEndpoints(count);
    }
    IOReturn getPipeProperties(std::uint8_t pipe,
                               platform::usb::PipeProperties& properties) override {
        return _device->getPipeProperties(pipe, properties);
    }
    IOReturn writePipeTO(std::uint8_t pipe, const void* data, std::uint32_t size,
                         std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override {
        return _device->writePipeTO(pipe, data, size, noDataTimeout, completionTimeout);
    }
    IOReturn readPipeTO(std::uint8_t pipe, void* data, std::uint32_t& size,
                        std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override {
        return _device->readPipeTO(pipe, data, size, noDataTimeout, completionTimeout);
    }
    IOReturn clearPipeStallBothEnds(std::uint8_t pipe) override {
        return _device->clearPipeStallBothEnds(pipe);
    }

  private:
    // The wrapped interface, held for as long as the wrapper lives.
    const std::shared_ptr<UsbInterface> _device;
};

}  // namespace

TEST_F(SimulatedPrinterFixture, DeviceIDAndStringsEndAtTheBytesReceivedNotTheBuffer) {
    auto configuration = kr5Configuration();
    // Both declare more than they send.
    configuration.rawDeviceIdReply = QByteArray::fromHex("0040") + "MFG:Tavikon;MDL:P1;";
    // The string index the simulation uses for the product name.
    const std::uint8_t productIndex = sim::stringIndexesOf(configuration.identity).product;
    // The first byte declares 0x20 = 32 bytes, but the descriptor is only seven bytes long.
    configuration.rawStringDescriptors[productIndex] = QByteArray::fromHex("20035000310000");
    const auto device = attach(configuration);
    // The printer reads through the wrapper, so both replies arrive with 'Z' bytes after their
    // real end.
    const auto printer = createPrinter(
        *device, std::make_shared<RubbishPastTheReplyInterface>(interfaceOf(*device)));
    ASSERT_TRUE(printer);
    // No 'Z' bytes reach the device ID, the model decoded from it, or the product string.
    EXPECT_EQ(printer->raw1284DeviceID(), "MFG:Tavikon;MDL:P1;");
    EXPECT_EQ(printer->model(), "P1");
    EXPECT_EQ(printer->productUSB(), "P1");
}

TEST_F(SimulatedPrinterFixture, DeviceIDReadLogsItsDeclaredLength) {
    auto configuration = kr5Configuration();
    // The 16 includes the two length bytes, so the text is cut to 14 characters and loses the MDL
    // key, which leaves the model unknown in the queue label.
    configuration.rawDeviceIdReply = QByteArray::fromHex("0010") + "MFG:Tavikon;MD";
    const auto printer = createPrinter(*attach(configuration));
    EXPECT_TRUE(log.contains("Found a 16 character device ID ... \n"));
    EXPECT_EQ(printer->printerCommandQueue()->label(), "com.kovrin.printer.TVK.unknown.K5000001");
}

TEST_F(SimulatedPrinterFixture, ZeroLengthDeviceIDIsASuccessWithUnknownNames) {
    auto configuration = kr5Configuration();
    // A zero length still counts as a successful read: the printer gets its queue, and both names
    // fall back to unknown.
    configuration.rawDeviceIdReply = QByteArray::fromHex("0000");
    const auto printer = createPrinter(*attach(configuration));
    EXPECT_EQ(printer->manufacturer(), "unknown");
    EXPECT_EQ(printer->model(), "unknown");
    EXPECT_EQ(printer->printerCommandQueue()->label(),
              "com.kovrin.printer.unknown.unknown.K5000001");
}

// ---- Languages ----

namespace {

struct LanguageCase {
    std::vector<std::uint16_t> listed;
    // The language expected to be chosen from the list.
    std::uint16_t chosen;
};

class Languages : public SimulatedPrinterFixture,
                  public ::testing::WithParamInterface<LanguageCase> {};

}  // namespace

TEST_P(Languages, EnglishWithTheSmallestSublanguageWins) {
    auto configuration = kr5Configuration();
    // The device's list of language IDs, served as string descriptor 0.
    configuration.langIds = GetParam().listed;
    const auto device = attach(configuration);
    const auto printer = createPrinter(*device);

    const auto listed = printer->langIds();
    // The list is kept as an index set of the listed IDs.
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, TBUSBPrinter::IndexSet(GetParam().listed.begin(), GetParam().listed.end()));
    EXPECT_EQ(printer->langId(), GetParam().chosen);
    // String requests ask in the chosen language.
    for (const sim::ControlSetup& setup : device->controlRequests()) {
        // bRequest 6 is GET_DESCRIPTOR. A wValue above 0x0300 asks for a string descriptor with a
        // nonzero index, whose wIndex carries the language ID.
        if (setup.bRequest == 6 && setup.wValue > 0x0300) {
            EXPECT_EQ(setup.wIndex, GetParam().chosen);
        }
    }
}

// Among IDs whose low byte is 0x09, the smallest wins: 0x0409 over 0x0809, and 0x0809 over 0x0C09.
// A list holding only one other ID gets that ID.
INSTANTIATE_TEST_SUITE_P(Lists, Languages,
                         ::testing::Values(LanguageCase{{0x0407, 0x0809, 0x0409}, 0x0409},
                                           LanguageCase{{0x0407}, 0x0407},
                                           LanguageCase{{0x0C09, 0x0809}, 0x0809},
                                           LanguageCase{{0x0411, 0x0C09, 0x0407}, 0x0C09},
                                           LanguageCase{{0x0809, 0x0407, 0x0C09}, 0x0809}));

TEST_F(SimulatedPrinterFixture, OnlyAListedLanguageCanBeChosen) {
    auto configuration = kr5Configuration();
    configuration.langIds = {0x0407, 0x0409};
    const auto printer = createPrinter(*attach(configuration));
    // 0x0411 is not in the list, so the choice made at creation, 0x0409, stays.
    printer->setLangId(0x0411);
    EXPECT_EQ(printer->langId(), 0x0409);
    printer->setLangId(0x0407);
    EXPECT_EQ(printer->langId(), 0x0407);
}

TEST_F(SimulatedPrinterFixture, AnEmptyLanguageListIsReadAgainLater) {
    auto configuration = kr5Configuration();
    configuration.langIds = {};
    const auto device = attach(configuration);
    const auto printer = createPrinter(*device);
    // Counts the requests for string descriptor 0, the language list.
    const auto languageReads = [&] {
        const auto requests = device->controlRequests();
        return std::count_if(requests.begin(), requests.end(), [](const sim::ControlSetup& s) {
            return s.bRequest == 6 && s.wValue == 0x0300;
        });
    };
    const auto readsAtCreation = languageReads();
    EXPECT_FALSE(printer->langIds());
    EXPECT_EQ(printer->langId(), 0);
    // Nothing was stored, so each of the two calls above reads the list again: two more reads.
    EXPECT_EQ(languageReads(), readsAtCreation + 2);
}

// ---- String descriptors ----

namespace {

struct DescriptorCase {
    const char* name;
    QByteArray descriptor;
    // None when nothing is left after trimming.
    std::optional<QString> text;
};

class Descriptors : public SimulatedPrinterFixture,
                    public ::testing::WithParamInterface<DescriptorCase> {};

}  // namespace

TEST_P(Descriptors, AreBoundedAndLoseTrailingNulUnits) {
    auto configuration = kr5Configuration();
    const std::uint8_t productIndex = sim::stringIndexesOf(configuration.identity).product;
    configuration.rawStringDescriptors[productIndex] = GetParam().descriptor;
    const auto printer = createPrinter(*attach(configuration));
    EXPECT_EQ(printer->productUSB(), GetParam().text);
    // The log line prints (null) when there is no string.
    EXPECT_TRUE(log.contains("got USB product:" + GetParam().text.value_or("(null)")));
}

// The first byte is the declared length, capped by the bytes present. 0x20 on four bytes gives one
// UTF-16 unit. 0x07 keeps five data bytes, which hold two whole units, so the half unit is
// dropped. A length of 2, or a descriptor of only NUL units, gives no string.
INSTANTIATE_TEST_SUITE_P(
    Strings, Descriptors,
    ::testing::Values(DescriptorCase{"TrailingNuls", QByteArray::fromHex("0a03500031000000 0000"),
                                     "P1"},
                      DescriptorCase{"OnlyNuls", QByteArray::fromHex("060300000000"), std::nullopt},
                      DescriptorCase{"Empty", QByteArray::fromHex("0203"), std::nullopt},
                      DescriptorCase{"LongerThanSent", QByteArray::fromHex("20034100"), "A"},
                      DescriptorCase{"OddLength", QByteArray::fromHex("0703410042004300"), "AB"},
                      // Only whole NUL units are trimmed: U+4E00 ends in a zero byte but is text.
                      DescriptorCase{"TrailingZeroLowByte", QByteArray::fromHex("06034100004e"),
                                     QString::fromUtf16(u"A\u4E00")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SimulatedPrinterFixture, DescriptorStringsAreReadAtCreation) {
    // The serial number given to the simulated device is the one serialNumberUSB reads back.
    auto configuration = kr5Configuration(QStringLiteral("K5-77"));
    // No manufacturer string, so the vendor is null and logged as (null).
    configuration.identity.manufacturer = std::nullopt;
    const auto printer = createPrinter(*attach(configuration));
    EXPECT_EQ(printer->vendorUSB(), std::nullopt);
    EXPECT_EQ(printer->productUSB(), "MV-KR5");
    EXPECT_EQ(printer->serialNumberUSB(), "K5-77");
    EXPECT_TRUE(log.contains("got USB vendor:(null)"));
    EXPECT_TRUE(log.contains("got USB Serial Number:K5-77"));
    // Index 0 gives no string.
    EXPECT_EQ(printer->descriptorStringAtIndex(0), std::nullopt);
    // Only the low eight bits of an index count.
    EXPECT_EQ(printer->descriptorStringAtIndex(
                  0x100 + sim::stringIndexesOf(configuration.identity).product),
              "MV-KR5");
}

TEST_F(SimulatedPrinterFixture, USBVendorStringIsNormalised) {
    const auto printer = createPrinter(*attach());
    // The vendor string comes back in its shortened form, both from vendorUSB and in the log.
    EXPECT_EQ(printer->vendorUSB(), "TVK");
    EXPECT_TRUE(log.contains("got USB vendor:TVK"));
}
