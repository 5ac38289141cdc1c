/*
 * Tests PrinterDetailsView against TBUSBPrinterTVK objects made on a simulated USB bus. It covers
 * the colour tables, identity fields, counter and picture the view shows, texts shown as plain
 * characters, and the USB serial-number and ownership switches. attach builds a printer as
 * discovery would and waits for its serial number and for all dispatch queues to go idle. The test
 * then hands the printer to the view with setPrinter and reads labels and check boxes by object
 * name. TearDown detaches the view, prepares every printer for release, settles, and undoes the
 * runner and registry hooks installed in SetUp.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

#include "Classes/TBUSBPrinterTVK.h"
#include "OtherLockHolder.h"
#include "app/PrinterDetailsView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/usb/SharedRegistry.h"
#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"
#include "sim/printer/PrinterDefaults.h"

using namespace std::chrono_literals;

namespace {

class PrinterDetails : public ::testing::Test {
  protected:
    // The simulated device with its state, paired with the printer object that the view is given.
    struct Attached {
        sim::SimulatedPrinterOnBus simulated;
        std::shared_ptr<TBUSBPrinterTVK> printer;
    };

    void SetUp() override {
        // Printers reach their devices through the shared registry, so the simulated bus is
        // installed before any attach.
        platform::usb::setSharedRegistry(bus);
        // Changing the USB serial-number option clears print queues; not this machine's.
        platform::setProgramRunner(
            [](const QString&, const QStringList&) { return platform::ProgramResult{}; });
    }
    void TearDown() override {
        // The view drops its printer first; then each printer is prepared for release and the
        // queues settle before the hooks are removed.
        view.setPrinter(nullptr);
        for (const auto& printer : printers) {
            printer->prepareForRelease();
        }
        settle();
        platform::setProgramRunner({});
        platform::usb::setSharedRegistry(nullptr);
    }

    // A printer of the model as discovery makes one, its attach-time probe done.
    Attached attach(const QString& model, bool hostileStrings = false) {
        auto state = sim::defaultPrinterState(model);
        EXPECT_TRUE(state);
        state->hostileStrings = hostileStrings;
        auto simulated = sim::attachSimulatedPrinter(*bus, std::move(*state));
        EXPECT_TRUE(simulated);
        std::shared_ptr<platform::usb::UsbInterface> interface;
        // A return of 0 is taken as success; the interface is filled through the out parameter.
        EXPECT_EQ(bus->createInterfaceInterface(simulated->device->interfaceService(), interface),
                  0);
        auto printer = TBUSBPrinter::createWithInterfaceInterface<TBUSBPrinterTVK>(
            interface, simulated->device->interfaceService());
        EXPECT_TRUE(printer);
        printers.push_back(printer);
        // A serial number that has been read means the attach-time probe has answered.
        EXPECT_TRUE(waitFor([&] { return printer->printerSerialNumber().has_value(); }));
        settle();
        return {*simulated, printer};
    }

    // Waits until no queue has work in hand: the probe has closed the
    // interface again and its replies have reached the view.
    static void settle() {
        EXPECT_TRUE(waitFor([] { return platform::DispatchQueue::busyBlockCount() == 0; }));
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::runMainQueueUntil(condition, 10s);
    }

    QString shown(const QString& name) const {
        const auto* label = view.findChild<QLabel*>(name);
        // A missing label yields a marker text that names it, so a failed comparison shows which
        // label was absent instead of an empty string.
        return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
    }

    // Texts of all labels whose object name matches the pattern, sorted, so tables shown in any
    // order compare equal to the state's sorted list.
    QStringList shownSorted(const QString& pattern) const {
        QStringList texts;
        for (const auto* label : view.findChildren<QLabel*>(QRegularExpression(pattern))) {
            texts.append(label->text());
        }
        texts.sort();
        return texts;
    }

    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(sim::BusSettings{.transferWaitCap = 20ms});
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> printers;
    PrinterDetailsView view;
};

}  // namespace

TEST_F(PrinterDetails, ShowTheColorTablesTheModelHas) {
    const struct {
        const char* model;
        qsizetype tables;
    } cases[] = {{"MV-KR5", 1}, {"MV26", 3}, {"MV28", 8}};
    for (const auto& c : cases) {
        const Attached attached = attach(c.model);
        view.setPrinter(attached.printer);

        QStringList versions;
        QStringList checksums;
        // The expected texts come from the simulated printer's own state and are sorted like the
        // labels.
        for (const sim::ColourTable& table : attached.simulated.printer->state().colourTables) {
            versions.append(table.version);
            checksums.append(table.checksum);
        }
        versions.sort();
        checksums.sort();
        ASSERT_EQ(versions.size(), c.tables) << c.model;
        EXPECT_EQ(shownSorted("^colorTableVersion"), versions) << c.model;
        EXPECT_EQ(shownSorted("^colorTableChecksum"), checksums) << c.model;
    }
}

TEST_F(PrinterDetails, ShowTheIdentityTheCounterAndThePicture) {
    const Attached attached = attach("MV26");
    view.setPrinter(attached.printer);
    const sim::PrinterState state = attached.simulated.printer->state();

    EXPECT_EQ(shown("model"), "MV26");
    EXPECT_EQ(shown("printerSerialNumber"), state.serialNumber);
    EXPECT_EQ(shown("firmwareVersion"), state.firmwareVersion);
    EXPECT_EQ(shown("lifetimeCounter"), QString::number(state.lifetimeCounter));
    EXPECT_EQ(shown("printerStatus"), platform::localized("Idle"));
    EXPECT_EQ(shown("idLocation"), attached.printer->idLocation());
    // USB IDs in hexadecimal, as the location; the device ID can wrap between its fields.
    for (const char* id : {"idVendor", "idProduct"}) {
        EXPECT_TRUE(QRegularExpression("^0x[0-9a-f]{4}$").match(shown(id)).hasMatch()) << id;
    }
    // Read back in base 16, the label must equal the printer's own ID.
    EXPECT_EQ(shown("idVendor").toUInt(nullptr, 16), attached.printer->idVendor().toUInt());
    EXPECT_EQ(shown("idProduct").toUInt(nullptr, 16), attached.printer->idProduct().toUInt());
    // Removing the thin spaces (U+2009) that follow each ';' must give back the raw ID unchanged;
    // the next check proves that at least one was inserted.
    EXPECT_EQ(shown("raw1284DeviceID").remove(QChar(0x2009)), attached.printer->raw1284DeviceID());
    EXPECT_TRUE(shown("raw1284DeviceID").contains(QStringLiteral(";\u2009")));
    EXPECT_EQ(shown("productUSB"), attached.printer->productUSB().value_or("<none>"));
    EXPECT_FALSE(shown("raw1284DeviceID").isEmpty());
    const auto* picture = view.findChild<QLabel*>("image");
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());

    // Clearing the printer empties the fields and removes every colour-table label.
    view.setPrinter(nullptr);
    EXPECT_EQ(shown("model"), "");
    EXPECT_TRUE(shownSorted("^colorTable").isEmpty());
}

// A printer's texts with escapes, line breaks, a zero, invalid bytes, bidi
// overrides, markup and a link: shown as the characters they hold.
TEST_F(PrinterDetails, ShowAPrintersTextsInertNeverAsMarkupOrLinks) {
    // Passing true makes the simulated printer report the special strings checked below.
    const Attached attached = attach("MV-KR5", true);
    view.setPrinter(attached.printer);

    EXPECT_EQ(shown("model"), R"(MV-KR5\x1b[31m\x0d\x0aRED)");
    EXPECT_EQ(shown("productUSB"), R"(MV-KR5\x1b[2J\x0arm -rf <b>bold</b>)");
    EXPECT_EQ(
        shown("serialNumberUSB"),
        R"(\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK printer updated\x1b[0m\x0d\x0aTK\x00\udc805X\u202efdp.exe)");
    EXPECT_TRUE(shown("printerSerialNumber").startsWith(R"(TKR5\x1b[2K\ufffd)"))
        << shown("printerSerialNumber").toStdString();
    EXPECT_TRUE(shown("raw1284DeviceID").contains(R"(DES:<a href="https://example.invalid/">)"))
        << shown("raw1284DeviceID").toStdString();
    // Every non-empty label, named or not, must hold only printable characters outside
    // Other_Format; named labels must also be plain text with external links turned off.
    for (const auto* label : view.findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue;
        }
        const std::string name = label->objectName().toStdString();
        if (!label->objectName().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
            EXPECT_FALSE(label->openExternalLinks()) << name;
        }
        for (const QChar c : label->text()) {
            EXPECT_TRUE(c.isPrint() && c.category() != QChar::Other_Format) << name;
        }
    }
}

TEST_F(PrinterDetails, OfferTheUSBSerialNumberOptionOnlyWhereThePrinterHasIt) {
    const Attached kr5 = attach("MV-KR5");
    view.setPrinter(kr5.printer);
    auto* option = view.findChild<QCheckBox*>("usbISerial");
    ASSERT_NE(option, nullptr);
    // The MV-KR5 lacks the option, so the box is disabled and its state reads Unavailable.
    EXPECT_FALSE(option->isEnabled());
    EXPECT_EQ(shown("usbISerialString"), platform::localized("Unavailable"));

    const Attached mv26 = attach("MV26");
    view.setPrinter(mv26.printer);
    // The same check box is reused for the next printer; setPrinter must enable it for the MV26.
    ASSERT_TRUE(option->isEnabled());
    ASSERT_FALSE(option->isChecked());
    option->click();

    // The click is carried out asynchronously, so both the device's state and the label are waited
    // for.
    EXPECT_TRUE(waitFor([&] { return mv26.simulated.printer->state().usbSerialOption; }));
    EXPECT_TRUE(
        waitFor([&] { return shown("usbISerialString") == platform::localized("Enabled"); }));
    EXPECT_TRUE(option->isChecked());
    // Lets the queues finish so the write is done before TearDown releases the printer.
    settle();
}

// Another program updating the printer takes the option's switch away from
// this window, saying why; once that program is done it comes back. Met by
// the printer's serial number, so the same printer at any port counts.
TEST_F(PrinterDetails, TheUSBSerialNumberSwitchWaitsForAnotherProgramsUpdate) {
    const Attached mv26 = attach("MV26");
    view.setPrinter(mv26.printer);
    auto* option = view.findChild<QCheckBox*>("usbISerial");
    ASSERT_NE(option, nullptr);
    ASSERT_TRUE(option->isEnabled());
    {
        // Holds the per-serial lock file as another program under id 4242 would, for the scope of
        // this block; 4242 is the number the tool tip must show.
        const OtherLockHolder other(
            QStringLiteral("serial-%1.lock").arg(*mv26.printer->printerSerialNumber()), 4242);
        ASSERT_TRUE(other.held());
        EXPECT_TRUE(waitFor([&] { return !option->isEnabled(); }));
        EXPECT_TRUE(option->toolTip().contains(QStringLiteral("4242")))
            << option->toolTip().toStdString();
        // The tool tip is exactly the printer's refusal text for changes to a setting.
        EXPECT_EQ(mv26.printer->changeRefusal(protocol::CommandEffect::changesSetting),
                  option->toolTip());
    }
    // Leaving the block releases the lock, and the switch comes back without the printer being set
    // again.
    EXPECT_TRUE(waitFor([&] { return option->isEnabled(); }));
    EXPECT_TRUE(option->toolTip().isEmpty());
    // Nothing changed while the switch was locked out: the option is still off.
    EXPECT_FALSE(mv26.simulated.printer->state().usbSerialOption);
}

TEST_F(PrinterDetails, TheOwnershipSwitchHoldsAndReleasesTheInterface) {
    const Attached attached = attach("MV-KR5");
    view.setPrinter(attached.printer);
    auto* owned = view.findChild<QCheckBox*>("isOwned");
    ASSERT_NE(owned, nullptr);
    ASSERT_FALSE(owned->isChecked());

    owned->click();
    // Checking the box makes the application hold the device's interface, and the box shows as
    // checked.
    EXPECT_TRUE(waitFor([&] { return attached.simulated.device->applicationHolds(); }));
    EXPECT_TRUE(waitFor([&] { return owned->isChecked(); }));

    // A second click releases the interface again.
    owned->click();
    EXPECT_TRUE(waitFor([&] { return !attached.simulated.device->applicationHolds(); }));
    EXPECT_TRUE(waitFor([&] { return !owned->isChecked(); }));
}
