/*
 * Checks that each simulated model attaches with the vendor and product IDs from usbids, printer
 * class 7 with subclass 1, and its manufacturer, product and serial strings. It also checks an
 * IEEE 1284 device ID with MFG, CMD, MDL, CLS and DES keys. A second test checks that model lookup
 * ignores letter case and that an unknown name attaches nothing.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "SimulatedBusFixture.h"
#include "sim/ModelIdentities.h"

using namespace simtest;
using namespace platform::usb;

TEST_F(SimulatedBusTest, EveryModelAttachesWithItsOwnPlausibleIdentity) {
    struct Case {
        const char* model;
        std::uint16_t productId;
    };
    const Case cases[] = {
        {"MV14", usbids::kProductMV14},   {"MV18", usbids::kProductMV18},
        {"MV18X", usbids::kProductMV18X}, {"MV-KR5", usbids::kProductMVKR5},
        {"MV26", usbids::kProductMV26},   {"MV28", usbids::kProductMV28},
    };
    // The name list must match the case table in order.
    EXPECT_EQ(sim::simulatedModelNames(),
              QStringList({"MV14", "MV18", "MV18X", "MV-KR5", "MV26", "MV28"}));
    // Collects the serial numbers; the final size check shows no two models share one.
    std::set<QString> serialNumbers;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.model);
        const QString model = QString::fromLatin1(testCase.model);
        const auto device = bus->attachModel(model);
        ASSERT_NE(device, nullptr);
        const auto handle = interfaceOf(*device);
        const auto deviceHandle = deviceHandleOf(*device);

        std::uint16_t vendor = 0;
        std::uint16_t product = 0;
        std::uint8_t interfaceClass = 0;
        std::uint8_t interfaceSubClass = 0;
        EXPECT_EQ(handle->getDeviceVendor(vendor), kIOReturnSuccess);
        EXPECT_EQ(handle->getDeviceProduct(product), kIOReturnSuccess);
        EXPECT_EQ(handle->getInterfaceClass(interfaceClass), kIOReturnSuccess);
        EXPECT_EQ(handle->getInterfaceSubClass(interfaceSubClass), kIOReturnSuccess);
        EXPECT_EQ(vendor, usbids::kVendor);
        EXPECT_EQ(product, testCase.productId);
        EXPECT_EQ(interfaceClass, 7);
        EXPECT_EQ(interfaceSubClass, 1);

        std::uint8_t index = 0;
        EXPECT_EQ(deviceHandle->usbGetManufacturerStringIndex(index), kIOReturnSuccess);
        EXPECT_EQ(textOf(stringDescriptor(*handle, index).bytes), "Tavikon");
        EXPECT_EQ(deviceHandle->usbGetProductStringIndex(index), kIOReturnSuccess);
        // The product string must equal the model name exactly as listed.
        EXPECT_EQ(textOf(stringDescriptor(*handle, index).bytes), model);
        EXPECT_EQ(deviceHandle->usbGetSerialNumberStringIndex(index), kIOReturnSuccess);
        const QString serialNumber = textOf(stringDescriptor(*handle, index).bytes);
        // Serial numbers are "SIM" followed by one or more digits.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^SIM[0-9]+$")).match(serialNumber).hasMatch())
            << serialNumber.toStdString();
        serialNumbers.insert(serialNumber);

        // mid(2) drops the two-byte length prefix before the text is matched.
        const QByteArray deviceId = deviceIdReply(*handle).bytes.mid(2);
        // The model name is escaped so it matches literally. CMD may hold any non-empty value
        // without ';'.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^MFG:Tavikon;CMD:[^;]+;MDL:%1;CLS:PRINTER;"
                                                      "DES:Tavikon %1;$")
                                           .arg(QRegularExpression::escape(model)))
                        .match(QString::fromUtf8(deviceId))
                        .hasMatch())
            << deviceId.toStdString();
    }
    EXPECT_EQ(serialNumbers.size(), std::size(cases));
}

TEST_F(SimulatedBusTest, ModelNamesIgnoreLetterCaseAndUnknownOnesAttachNothing) {
    EXPECT_EQ(bus->attachModel(QStringLiteral("MV99")), nullptr);
    const auto device = bus->attachModel(QStringLiteral("mv-kr5"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->configuration().identity.product, QStringLiteral("MV-KR5"));
    // The unknown name used no port, so the next attach still gets the first location, 0x00100000.
    EXPECT_EQ(device->locationId(), 0x00100000U) << "the unknown model took no port";
}
