/*
 * Tests the identity texts of a printer object, the class-wide store that maps a key to a
 * device-info dictionary, and that dictionary itself. Identity is checked through a stub interface
 * that answers only the vendor, product and location queries; the other tests create objects with
 * no interface at all. The store keeps shared dictionaries, so tests compare pointers and the
 * lines setDeviceInfo logs. The dictionary tests cover its printed form, removal by a null value,
 * and writes and reads from several threads at once that must neither lose nor tear entries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "Classes/TBUSBPrinter.h"
#include "SimulatedPrinterFixture.h"
#include "UsbIds.h"

using namespace platform::usb;

namespace {

// An interface that tells its IDs and refuses everything else, for locations
// no simulated port has.
class IdentityOnlyInterface final : public UsbInterface {
  public:
    IdentityOnlyInterface(std::uint16_t vendor, std::uint16_t product, std::uint32_t location)
        : _vendor(vendor), _product(product), _location(location) {}

    IOReturn getDeviceVendor(std::uint16_t& vendor) override {
        vendor = _vendor;
        return kIOReturnSuccess;
    }
    IOReturn getDeviceProduct(std::uint16_t& product) override {
        product = _product;
        return kIOReturnSuccess;
    }
    IOReturn getLocationID(std::uint32_t& location) override {
        location = _location;
        return kIOReturnSuccess;
    }
    // Every call other than the three ID getters returns kIOReturnUnsupported, so only code that
    // reads those IDs can work against this interface.
    IOReturn getInterfaceClass(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn getInterfaceSubClass(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn getDevice(Service&) override { return kIOReturnUnsupported; }
    IOReturn getConfigurationValue(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn getInterfaceNumber(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn getAlternateSetting(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn usbInterfaceOpenSeize() override { return kIOReturnUnsupported; }
    IOReturn usbInterfaceClose() override { return kIOReturnUnsupported; }
    IOReturn getNumEndpoints(std::uint8_t&) override { return kIOReturnUnsupported; }
    IOReturn getPipeProperties(std::uint8_t, PipeProperties&) override {
        return kIOReturnUnsupported;
    }
    IOReturn writePipeTO(std::uint8_t, const void*, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        return kIOReturnUnsupported;
    }
    IOReturn readPipeTO(std::uint8_t, void*, std::uint32_t&, std::uint32_t,
                        std::uint32_t) override {
        return kIOReturnUnsupported;
    }
    IOReturn controlRequestTO(DeviceRequest&) override { return kIOReturnUnsupported; }
    IOReturn clearPipeStallBothEnds(std::uint8_t) override { return kIOReturnUnsupported; }

  private:
    std::uint16_t _vendor;
    std::uint16_t _product;
    std::uint32_t _location;
};

// One row: the three raw IDs and the exact texts expected back for them.
struct IdentityCase {
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint32_t location;
    const char* key;
    const char* idVendor;
    const char* idProduct;
    const char* idLocation;
};

class IdentityTexts : public ::testing::TestWithParam<IdentityCase> {};

}  // namespace

// Creating the object with this interface must read its three IDs, since the texts below depend on
// them.
TEST_P(IdentityTexts, FollowTheirFormats) {
    const IdentityCase& c = GetParam();
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(
        std::make_shared<IdentityOnlyInterface>(c.vendor, c.product, c.location), 0);
    EXPECT_EQ(printer->keyUSBdevice(), c.key);
    EXPECT_EQ(printer->idVendor(), c.idVendor);
    EXPECT_EQ(printer->idProduct(), c.idProduct);
    EXPECT_EQ(printer->idLocation(), c.idLocation);
}

// The key is upper-case hex padded to 4 + 4 + 8 digits, idVendor and idProduct are decimal, and
// idLocation is lower-case hex without leading zeros; for example 0x00FD1000 appears as 00FD1000
// in the key but as fd1000 alone, and 0x1234 reads 4660.
INSTANTIATE_TEST_SUITE_P(
    Printers, IdentityTexts,
    ::testing::Values(
        IdentityCase{0x1234, 0x5678, 0x14100000, "1234567814100000", "4660", "22136", "14100000"},
        IdentityCase{0x1234, 0x5678, 0x00FD1000, "1234567800FD1000", "4660", "22136", "fd1000"},
        IdentityCase{0x00AB, 0x0001, 0, "00AB000100000000", "171", "1", "0"}));

TEST(PrinterIdentity, FreshObjectDescribesItselfAsThreeNulls) {
    // With a null interface creation still succeeds: the three description parts print as (null),
    // the state is fresh and nothing owns the object.
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    EXPECT_EQ(printer->descriptionUTF8(), "(null) (null) (null)");
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateFresh);
    EXPECT_EQ(printer->isOwned(), 0);
}

TEST(PrinterIdentity, DescriptionFallsBackToTheUSBStrings) {
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    printer->setVendorUSB(QStringLiteral("TVK"));
    printer->setProductUSB(QStringLiteral("MV-KR5"));
    printer->setSerialNumberUSB(QStringLiteral("K1"));
    EXPECT_EQ(printer->descriptionUTF8(), "TVK MV-KR5 K1");
    // Once set, manufacturer and model replace the USB vendor and product in the description,
    // while the serial still comes from the USB string.
    printer->setManufacturer(QStringLiteral("Maker"));
    printer->setModel(QStringLiteral("Model"));
    EXPECT_EQ(printer->descriptionUTF8(), "Maker Model K1");
}

TEST(PrinterIdentity, InstanceSetsAreThoseOfTheObjectsClass) {
    const auto base = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    const auto family = TBUSBPrinter::createWithInterfaceInterface<TBUSBPrinterTVK>(nullptr, 0);
    // Created as TBUSBPrinterTVK but called through a base pointer, so the OfClass getters must
    // answer for the object's real class; the plain base object has no sets at all.
    const std::shared_ptr<TBUSBPrinter> asBase = family;
    EXPECT_FALSE(base->supportedVendorIDsOfClass());
    EXPECT_FALSE(base->supportedProductIDsOfClass());
    EXPECT_EQ(asBase->supportedVendorIDsOfClass(), TBUSBPrinterTVK::supportedVendorIDs());
    EXPECT_EQ(asBase->supportedProductIDsOfClass(), TBUSBPrinter::IndexSet{usbids::kProductMVKR5});
    EXPECT_EQ(TBUSBPrinterTVK::supportedVendorIDs(),
              (TBUSBPrinter::IndexSet{usbids::kVendor, usbids::kVendorAlt}));
}

TEST(DeviceInfoStore, UnknownKeyGivesOneEmptyDictionary) {
    // An unknown key gets a new empty dictionary, and the next lookup returns that same one, so
    // the pointers compare equal.
    const auto first = TBUSBPrinter::deviceInfoForKey(QStringLiteral("store-unknown"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEmpty());
    EXPECT_EQ(TBUSBPrinter::deviceInfoForKey(QStringLiteral("store-unknown")), first);
}

TEST(DeviceInfoStore, KeepsTheDictionaryItselfNotACopy) {
    LogCapture log;
    const auto dictionary = DeviceInfoDictionary::dictionary({{"model", "MV-KR5"}});
    TBUSBPrinter::setDeviceInfo(dictionary, QStringLiteral("store-same"));
    // This change after storing is seen through the store because it holds the same dictionary;
    // the log line shows the contents at store time, before firmwareVersion was added.
    dictionary->setObjectForKey(QStringLiteral("1.02"), DeviceInfoKey::firmwareVersion);

    const auto stored = TBUSBPrinter::deviceInfoForKey(QStringLiteral("store-same"));
    EXPECT_EQ(stored, dictionary);
    EXPECT_EQ(stored->stringForKey(DeviceInfoKey::firmwareVersion), "1.02");
    EXPECT_EQ(log.lines(), QStringList{"+[TBUSBPrinter setDeviceInfo:forKey:]:[store-same] : {\n"
                                       "    model = \"MV-KR5\";\n}"});
}

TEST(DeviceInfoStore, ImmutableOrNullDictionaryIsOnlyLogged) {
    LogCapture log;
    const auto before = TBUSBPrinter::deviceInfoForKey(QStringLiteral("store-ignored"));
    // A plain QVariantMap and a null pointer are each logged in the same format, but the key keeps
    // the empty dictionary it had before.
    TBUSBPrinter::setDeviceInfo(QVariantMap{{"model", "X"}}, QStringLiteral("store-ignored"));
    TBUSBPrinter::setDeviceInfo(DeviceInfoDictionaryPtr(), QStringLiteral("store-ignored"));

    EXPECT_EQ(TBUSBPrinter::deviceInfoForKey(QStringLiteral("store-ignored")), before);
    EXPECT_TRUE(before->isEmpty());
    EXPECT_EQ(log.lines(),
              (QStringList{"+[TBUSBPrinter setDeviceInfo:forKey:]:[store-ignored] : {\n"
                           "    model = X;\n}",
                           "+[TBUSBPrinter setDeviceInfo:forKey:]:[store-ignored] : (null)"}));
}

TEST(DeviceInfoDictionary, DescribesItselfLikeAPropertyList) {
    // Keys print in sorted order, texts with spaces or hyphens are quoted and plain words and
    // numbers are not, true prints as 1 and bytes as hex inside angle brackets.
    EXPECT_EQ(DeviceInfoDictionary::dictionary()->description(), "{\n}");
    const auto dictionary = DeviceInfoDictionary::dictionary(
        {{"status", "In use"}, {"count", 42}, {"ready", true}, {"raw", QByteArray("\x01\x02", 2)}});
    EXPECT_EQ(dictionary->description(),
              "{\n    count = 42;\n    raw = <0102>;\n    ready = 1;\n    status = \"In use\";\n}");
}

TEST(DeviceInfoDictionary, NullValueRemovesItsKey) {
    const auto dictionary = DeviceInfoDictionary::dictionary({{"model", "P1"}});
    // Storing a null QVariant removes the key rather than keeping an empty value.
    dictionary->setObjectForKey(QVariant(), QStringLiteral("model"));
    EXPECT_FALSE(dictionary->stringForKey(QStringLiteral("model")));
    EXPECT_TRUE(dictionary->isEmpty());
}

// The main queue and a printer's command queue write and read one printer's
// dictionary at the same time; every write must land and every read see
// whole entries.
TEST(DeviceInfoDictionary, WritersAndReadersOnSeveralThreadsLoseNothing) {
    // Four writers of 1000 keys each run against two readers; the latch below waits for all six
    // threads.
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 1000;
    const auto dictionary = DeviceInfoDictionary::dictionary();
    const auto keyOf = [](int writer, int index) {
        return QStringLiteral("writer%1.key%2").arg(writer).arg(index);
    };
    // All start together, so that they do overlap.
    std::latch start(kWriters + 2);
    // Cleared only after every writer has joined, so the readers keep reading through the whole
    // write phase.
    std::atomic<bool> writing = true;
    std::atomic<int> tornEntries = 0;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 2; ++reader) {
        readers.emplace_back([&] {
            start.arrive_and_wait();
            while (writing) {
                // Every value equals its key, so a torn entry shows.
                const QVariantMap entries = dictionary->dictionaryRepresentation();
                for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
                    tornEntries += entry.value().toString() != entry.key() ? 1 : 0;
                }
                const auto shared = dictionary->stringForKey(QStringLiteral("shared"));
                // All writers store the same text under shared, so any other text read there
                // counts as torn.
                tornEntries += shared && *shared != QLatin1StringView("shared") ? 1 : 0;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            start.arrive_and_wait();
            for (int index = 0; index < kKeysEach; ++index) {
                dictionary->setObjectForKey(keyOf(writer, index), keyOf(writer, index));
                dictionary->setObjectForKey(QStringLiteral("shared"), QStringLiteral("shared"));
                // Every odd key is taken out again by a null value.
                if (index % 2 == 1) {
                    dictionary->setObjectForKey(QVariant(), keyOf(writer, index));
                }
            }
        });
    }
    for (std::thread& thread : writers) {
        thread.join();
    }
    writing = false;
    for (std::thread& thread : readers) {
        thread.join();
    }

    EXPECT_EQ(tornEntries, 0);
    // Each writer keeps its 500 even keys, 4 × 1000 / 2 = 2000, plus the one shared key, giving
    // 2001.
    EXPECT_EQ(dictionary->count(), kWriters * kKeysEach / 2 + 1);
    int wrongKeys = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int index = 0; index < kKeysEach; ++index) {
            const QString key = keyOf(writer, index);
            // Even indexes must still hold their key as value and odd ones must be gone.
            const auto expected = index % 2 == 0 ? std::optional<QString>(key) : std::nullopt;
            wrongKeys += dictionary->stringForKey(key) != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrongKeys, 0);
}

TEST(PrinterStatus, IsAViewOfTheDictionaryWithChangeNotices) {
    const auto printer = TBUSBPrinter::createWithInterfaceInterface(nullptr, 0);
    QStringList notices;
    const auto subscription = printer->addObserver(
        QStringLiteral("printerStatus"), [&](const QString& key, platform::KeyValueChange change) {
            notices.append(key + (change == platform::KeyValueChange::Will ? "/will" : "/did"));
        });
    // No status until one is set; setting it writes the printerStatus dictionary entry and sends
    // one will and one did notice under that key.
    EXPECT_FALSE(printer->printerStatus());
    printer->setPrinterStatus(QStringLiteral("In use by other application"));
    EXPECT_EQ(printer->printerStatus(), "In use by other application");
    EXPECT_EQ(printer->deviceInfoDict()->stringForKey(DeviceInfoKey::printerStatus),
              "In use by other application");
    EXPECT_EQ(notices, (QStringList{"printerStatus/will", "printerStatus/did"}));
}
