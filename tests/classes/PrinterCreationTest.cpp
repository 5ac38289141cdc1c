/*
 * Checks what happens when a printer object is created for a newly attached device. The checks
 * cover its log lines, the commands the scripted device receives, the firmware-update alerts, and
 * how entries saved in the device-info store under the device's key combine with what is read from
 * the device. Table tests cover the picture name for each product ID and the product and vendor
 * IDs the TVK class admits.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "PrinterProtocolFixture.h"
#include "UsbIds.h"
#include "platform/foundation/Bundle.h"

namespace {

class PrinterCreation : public PrinterProtocolFixture {
  protected:
    // The store outlives the test, and the next bus hands out the same locations.
    void TearDown() override {
        // Only when a test attached a device, that device's entry is overwritten with an empty
        // dictionary, so whatever the test saved there does not reach a later test.
        if (device) {
            TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(), keyOf(*device));
        }
        PrinterProtocolFixture::TearDown();
    }
};

}  // namespace

// On first attach nothing is stored for the key, so the logged infoDict matches an empty
// dictionary's description. The log has three lines of 64 plus signs, and the command sequence
// starts with STATUS, STATUS, INFO FVER and ends with MNT_RDUSB_ISERI_SET. After that the serial
// number and manufacturer are known.
TEST_F(PrinterCreation, FirstAttachLogsAnEmptyStoreAndProbes) {
    device = bus->attach(configurationOf(QStringLiteral("MV26")), script);
    printer = createPrinter<RecordingPrinter>(*device);
    settle();
    const QString key = keyOf(*device);
    EXPECT_EQ(log.count(QString(64, QLatin1Char('+'))), 3);
    EXPECT_TRUE(log.contains("initing device for key " + key));
    EXPECT_TRUE(log.contains("infoDict here is " + DeviceInfoDictionary::describe({})));
    // The attach decision's status, then the whole probe.
    const QStringList commands = script->commands();
    ASSERT_GE(commands.size(), 3);
    EXPECT_EQ(commands.mid(0, 3), (QStringList{"STATUS", "STATUS", "INFO  FVER"}));
    EXPECT_EQ(commands.last(), "MNT_RDUSB_ISERI_SET");
    EXPECT_EQ(printer->printerSerialNumber(), "P-123456");
    EXPECT_EQ(printer->manufacturer(), "TVK");
}

// When STATUS is answered with FU00001, the printer reports Firmware Update Mode and shows two
// alerts, the first critical. Only that one STATUS command goes to the device.
TEST_F(PrinterCreation, PrinterFoundInFirmwareUpdateModeIsNotProbed) {
    script->answer("STATUS", "FU00001");
    device = bus->attach(configurationOf(QStringLiteral("MV-KR5")), script);
    printer = createPrinter<RecordingPrinter>(*device);
    settle();
    // Asked what to do; the first answer, Ignore, sends nothing.
    EXPECT_EQ(script->commands(), QStringList{"STATUS"});
    EXPECT_EQ(printer->printerStatus(), "Firmware Update Mode");
    ASSERT_EQ(alerts->alerts.size(), 2U);
    EXPECT_EQ(alerts->alerts[0].title, "Attention:");
    EXPECT_EQ(alerts->alerts[0].style, platform::AlertStyle::critical);
    EXPECT_EQ(alerts->alerts[1].title, "Please power-cycle this printer");
}

// The device ID reply is unreadable, so manufacturer, model and firmwareVersionPrevious can come
// only from what was stored under the key before creation. No frame reaches the device.
TEST_F(PrinterCreation, ReattachedPrinterStartsFromWhatWasSaved) {
    auto configuration = configurationOf(QStringLiteral("MV-KR5"));
    configuration.rawDeviceIdReply = QByteArray::fromHex("00");  // unreadable: no names
    device = bus->attach(configuration, script);
    TBUSBPrinter::deviceInfoForKey(keyOf(*device))
        ->addEntriesFromDictionary({{"manufacturer", "Saved Maker"},
                                    {"model", "Saved Model"},
                                    {"firmwareVersionPrevious", "01.00"}});
    printer = createPrinter<RecordingPrinter>(*device);
    ASSERT_TRUE(waitFor([&] { return printer->manufacturer().has_value(); }));
    EXPECT_EQ(printer->manufacturer(), "Saved Maker");
    EXPECT_EQ(printer->model(), "Saved Model");
    EXPECT_EQ(printer->deviceInfoDict()->stringForKey("firmwareVersionPrevious"), "01.00");
    // Without a command queue there is no probe.
    EXPECT_FALSE(printer->printerCommandQueue());
    EXPECT_EQ(script->frameCount(), 0);
    // Logged before the saved manufacturer arrived.
    EXPECT_EQ(
        log.lines().filter(QRegularExpression("^no command queue for .*; no attach probe$")).size(),
        1);
}

// When both exist, the dictionary takes the saved manufacturer, while the manufacturer property
// keeps TVK from the device ID.
TEST_F(PrinterCreation, SavedEntriesReplaceTheOnesJustRead) {
    device = bus->attach(configurationOf(QStringLiteral("MV-KR5")), script);
    TBUSBPrinter::deviceInfoForKey(keyOf(*device))
        ->addEntriesFromDictionary({{"manufacturer", "Saved Maker"}});
    printer = createPrinter<RecordingPrinter>(*device);
    settle();
    EXPECT_EQ(printer->deviceInfoDict()->stringForKey(DeviceInfoKey::manufacturer), "Saved Maker");
    // The property was already set from the device ID.
    EXPECT_EQ(printer->manufacturer(), "TVK");
}

// Each product ID maps to its model's picture name or to none. An unknown ID such as 0x7777 yields
// no model, and every named picture must exist as an SVG in the bundle's images folder.
TEST(PrinterModels, PicturesByProductID) {
    const std::pair<std::uint16_t, std::optional<QString>> rows[] = {
        {usbids::kProductMV14, "TVK_MV_Series"},
        {usbids::kProductMV18, "TVK_MV_Series"},
        {usbids::kProductMV18X, std::nullopt},
        {usbids::kProductMVKR5, "TVK_KR_Series"},
        {usbids::kProductMV26, "MV26A_LSide"},
        {usbids::kProductMV28, "MV28"},
        {0x7777, std::nullopt}};
    const QString images = platform::Bundle::main().resourcePath() + QStringLiteral("/images/");
    for (const auto& [productID, picture] : rows) {
        const auto* model = TBUSBPrinterTVKModels::modelForProductID(productID);
        const std::optional<QString> name =
            model && model->pictureName ? std::optional(QString::fromLatin1(model->pictureName))
                                        : std::nullopt;
        EXPECT_EQ(name, picture) << productID;
        if (picture) {
            EXPECT_TRUE(QFileInfo::exists(images + *picture + ".svg")) << picture->toStdString();
        }
    }
}

// image() follows the model's picture: MV18 has one and MV18X has none.
TEST_F(PrinterCreation, ImageIsTheModelsPicture) {
    makePrinter(QStringLiteral("MV18"));
    EXPECT_EQ(printer->image(), "TVK_MV_Series");
    makePrinter(QStringLiteral("MV18X"));
    EXPECT_EQ(printer->image(), std::nullopt);
}

// The TVK class admits only the KR5 product ID, together with both vendor IDs. MV26 is not
// admitted.
TEST(PrinterAdmissionSets, AdmitOnlyTheKR5) {
    EXPECT_EQ(TBUSBPrinterTVK::supportedProductIDs(),
              TBUSBPrinter::IndexSet{usbids::kProductMVKR5});
    EXPECT_EQ(TBUSBPrinterTVK::supportedVendorIDs(),
              (TBUSBPrinter::IndexSet{usbids::kVendor, usbids::kVendorAlt}));
    EXPECT_FALSE(TBUSBPrinterTVK::supportedProductIDs()->contains(usbids::kProductMV26));
}
