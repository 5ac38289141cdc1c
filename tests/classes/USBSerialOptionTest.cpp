/*
 * Tests switching the USB serial option on a scripted printer. Each switch writes the option,
 * reads it back, closes the printer and may raise one power-cycle alert, depending on the
 * requested value and on whether the configuration carries a USB serial number. The fixture's
 * switchOption waits for the device traffic and then drains the main queue, so alerts and program
 * runs are in place before any assertion. Further cases cover the alert's suppression checkbox, a
 * busy device, an unchanged value, firmware gating on one model, a model without the option, and
 * which outcome the completion callback reports on each path.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"

namespace {

// The trailing bytes are built with an explicit size of 4 so the final zero byte stays in the
// frame; a plain literal would end at it. The enable and disable frames share their header and
// differ only in this payload.
const QByteArray kWriteEnable =
    "\x1BPMNT_WTUSB_ISERI_SET   00000004" + QByteArray("\x30\x31\x0D\x00", 4);
const QByteArray kWriteDisable =
    "\x1BPMNT_WTUSB_ISERI_SET   00000004" + QByteArray("\x30\x30\x0D\x00", 4);
// The read request has no payload, only an eight-blank field after the command name, and is
// compared exactly.
const QByteArray kRead = "\x1BPMNT_RDUSB_ISERI_SET   " + QByteArray(8, ' ');
// The power-cycle alert's title, compared exactly, so any wording change fails the test.
const QString kPowerCycle =
    QStringLiteral("Please power-cycle the selected printer now to complete the process!");

class USBSerialOption : public PrinterProtocolFixture {
  protected:
    // Switches the option and lets everything it started run out.
    void switchOption(bool enabled) {
        printer->setEnabledUSBSerial(enabled);
        // The device exchange finishes first, then the main-queue work it posted runs, so alert
        // and program counts are final.
        settle();
        drainMainQueue();
    }
};

// One row of the switch table: readBack is the scripted answer to the read request,
// usbSerialNumber the configuration's optional serial, and powerCycleRequested whether exactly one
// alert is expected.
struct SwitchCase {
    const char* name;
    bool enable;
    QByteArray readBack;
    std::optional<QString> usbSerialNumber;
    bool powerCycleRequested;
};

class Switches : public USBSerialOption, public ::testing::WithParamInterface<SwitchCase> {};

}  // namespace

TEST_P(Switches, WriteReadBackAndAskForAPowerCycleOnlyWhenNeeded) {
    const SwitchCase& row = GetParam();
    makePrinter(configurationOf(QStringLiteral("MV26"), row.usbSerialNumber));
    script->answer("MNT_RDUSB_ISERI_SET", row.readBack);
    switchOption(row.enable);

    const auto frames = script->frames();
    // Exactly two frames are expected, the write and then the read-back; a retry or an extra query
    // fails here.
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0], row.enable ? kWriteEnable : kWriteDisable);
    EXPECT_EQ(frames[1], kRead);
    // The option's value follows the read-back: "00001" for the enable rows and "00000" for the
    // disable rows.
    EXPECT_EQ(printer->usbISerial(), row.enable);
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
    // By the rows, the request appears only when enabling without a configured serial or disabling
    // with one. For example, EnableWithUSBSerial writes and reads back the same frames but expects
    // no alert.
    ASSERT_EQ(alerts->alerts.size(), row.powerCycleRequested ? 1U : 0U);
    if (row.powerCycleRequested) {
        const platform::AlertDescription& alert = alerts->alerts.front();
        EXPECT_EQ(alert.title, kPowerCycle);
        EXPECT_TRUE(alert.message.isEmpty());
        EXPECT_TRUE(alert.buttons.isEmpty());
        EXPECT_EQ(alert.icon, "MV26A_LSide");
        ASSERT_TRUE(alert.checkBox);
        EXPECT_EQ(alert.checkBox->title, "Do not show this message again");
        EXPECT_FALSE(alert.checkBox->state);
    }
    // The stale print queues go either way.
    EXPECT_EQ(programsRun(), QList<QStringList>{(QStringList{"lpstat", "-v"})});
}

// Each row's name becomes the test-name suffix, so names must stay valid identifiers with no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Settings, Switches,
    ::testing::Values(SwitchCase{"EnableWithoutUSBSerial", true, "00001", std::nullopt, true},
                      SwitchCase{"EnableWithUSBSerial", true, "00001", "U-1", false},
                      SwitchCase{"DisableWithUSBSerial", false, "00000", "U-1", true},
                      SwitchCase{"DisableWithoutUSBSerial", false, "00000", std::nullopt, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(USBSerialOption, SuppressedPowerCycleRequestIsNotShownAgain) {
    makePrinter(configurationOf(QStringLiteral("MV28"), std::nullopt));
    script->answer("MNT_RDUSB_ISERI_SET", "00001");
    // The first button with the checkbox ticked, which should store the suppression default.
    alerts->responses.push_back({platform::kAlertFirstButtonReturn, true});
    switchOption(true);
    ASSERT_EQ(alerts->alerts.size(), 1U);
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kSuppressPowerCycleAlertKey));

    script->answer("MNT_RDUSB_ISERI_SET", "00000");
    switchOption(false);
    script->answer("MNT_RDUSB_ISERI_SET", "00001");
    // This enable also has no configured serial and would normally alert, but the stored
    // suppression keeps the count at 1.
    switchOption(true);
    EXPECT_EQ(alerts->alerts.size(), 1U);
    // One lpstat run per switch, three in all, including the switch whose alert was suppressed.
    EXPECT_EQ(programsRun().size(), 3);
}

TEST_F(USBSerialOption, UncheckedBoxLeavesTheRequestOn) {
    makePrinter(configurationOf(QStringLiteral("MV28"), std::nullopt));
    // No response is queued, so the checkbox is not reported ticked and suppression stays off.
    script->answer("MNT_RDUSB_ISERI_SET", "00001");
    switchOption(true);
    EXPECT_EQ(alerts->alerts.size(), 1U);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(kSuppressPowerCycleAlertKey));
}

TEST_F(USBSerialOption, BusyPrinterGetsTheBusyNoticeAndNothingElse) {
    makePrinter(QStringLiteral("MV26"));
    // Another application holds the device and refuses to give it up, so the switch writes no
    // frame and runs no program.
    ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
    switchOption(true);
    EXPECT_EQ(script->frameCount(), 0);
    ASSERT_EQ(alerts->alerts.size(), 1U);
    EXPECT_EQ(alerts->alerts.front().title, "The Selected Printer is Unavailable. (Busy)");
    EXPECT_EQ(alerts->alerts.front().icon, "MV26A_LSide");
    EXPECT_FALSE(alerts->alerts.front().checkBox);
    EXPECT_TRUE(programsRun().isEmpty());
}

TEST_F(USBSerialOption, SwitchSendsOnlyWhenTheValueChanges) {
    makePrinter(QStringLiteral("MV26"));
    ASSERT_FALSE(printer->usbISerial());
    int announced = 0;
    const auto observation = printer->addObserver(
        QStringLiteral("usbISerial"), [&](const QString&, platform::KeyValueChange change) {
            announced += change == platform::KeyValueChange::Did ? 1 : 0;
        });
    // Setting the value it already has sends nothing and shows no alert, yet observers still get
    // one Did notification.
    printer->setUsbISerial(false);
    settle();
    EXPECT_EQ(script->frameCount(), 0);
    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_EQ(announced, 1);

    script->answer("MNT_RDUSB_ISERI_SET", "00001");
    printer->setUsbISerial(true);
    settle();
    drainMainQueue();
    EXPECT_EQ(script->frames().front(), kWriteEnable);
    EXPECT_TRUE(printer->usbISerial());
    EXPECT_EQ(printer->usbISerialString(), "Enabled");
}

TEST_F(USBSerialOption, ReadBackIsStoredAsItsNumber) {
    makePrinter(QStringLiteral("MV28"));
    script->answer("MNT_RDUSB_ISERI_SET", "00001");
    // "00001" is stored as "1": the read-back is kept as its number, without the leading zeros.
    printer->getUSB_ISerial();
    settle();
    EXPECT_EQ(printer->deviceInfoDict()->stringForKey(DeviceInfoKey::usbISerial), "1");
    EXPECT_TRUE(printer->usbISerial());
    EXPECT_EQ(printer->usbISerialString(), "Enabled");
    EXPECT_TRUE(log.contains("usbISerial value: 1"));
}

TEST_F(USBSerialOption, KR5HasTheOptionFromFirmware204On) {
    const std::tuple<QByteArray, bool, QString> rows[] = {{"02.03", false, "Unavailable"},
                                                          {"02.04", true, "Disabled"},
                                                          {"KR5 02.10", true, "Disabled"}};
    for (const auto& [firmware, supported, text] : rows) {
        SCOPED_TRACE(firmware.toStdString());
        // The version answer is scripted before the printer is made, because support is decided
        // from the version read at creation.
        script->answer("INFO  FVER", firmware);
        makePrinter(QStringLiteral("MV-KR5"));
        // "02.03" is unsupported and sends no frame; "02.04" and the prefixed "KR5 02.10" are
        // supported and show "Disabled" until a read.
        EXPECT_EQ(printer->hasISerialSupport(), supported);
        EXPECT_EQ(printer->usbISerialString(), text);
        printer->getUSB_ISerial();
        settle();
        EXPECT_EQ(script->frameCount(), supported ? 1 : 0);
    }
}

TEST_F(USBSerialOption, ModelWithoutTheOptionChangesNothing) {
    makePrinter(QStringLiteral("MV18"));
    EXPECT_EQ(printer->usbISerialString(), "Unavailable");
    switchOption(true);
    EXPECT_EQ(script->frameCount(), 0);
    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_TRUE(programsRun().isEmpty());
    // With no option, the printer ends closed and nothing at all is sent, alerted or run.
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
}

TEST_F(USBSerialOption, CompletionFollowsEveryStepAndSaysHowTheChangeEnded) {
    using Change = TBUSBPrinterTVK::USBSerialChange;
    const struct {
        const char* name;
        const char* model;
        QByteArray readBack;
        bool busy;
        Change ended;
        // Counts seen from inside the callback show the completion comes after these side effects,
        // not before.
        std::size_t alertsBefore;  // the power-cycle request or the busy notice
        qsizetype programsBefore;  // the print-queue removal
    } cases[] = {
        {"taken", "MV26", "00001", false, Change::changed, 1, 1},
        {"refused", "MV26", "00000", false, Change::notReadBack, 0, 1},
        {"busy", "MV26", "00001", true, Change::busy, 1, 0},
        {"no option", "MV-KR5", "00001", false, Change::unsupported, 0, 0},
    };
    // Worked row "refused": enabling reads back "00000", so the result is notReadBack with no
    // alert, yet the print-queue removal has already run once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Version 02.03 leaves the MV-KR5 row without the option; the other models ignore it.
        script->answer("INFO  FVER", "02.03");
        makePrinter(configurationOf(QString::fromLatin1(c.model), std::nullopt));
        script->answer("MNT_RDUSB_ISERI_SET", c.readBack);
        if (c.busy) {
            ASSERT_TRUE(device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse));
        }
        // Creation may itself alert, and programsRun accumulates across iterations, so both start
        // from a fresh baseline.
        alerts->alerts.clear();
        const qsizetype programsEarlier = programsRun().size();
        std::optional<Change> ended;
        std::size_t alertsBefore = 0;
        qsizetype programsBefore = 0;
        printer->setEnabledUSBSerial(true, [&](Change change) {
            // The completion must arrive on the main queue.
            EXPECT_TRUE(TBUSBPrinter::isMainQueue());
            ended = change;
            alertsBefore = alerts->alerts.size();
            programsBefore = programsRun().size() - programsEarlier;
        });
        // The completion is asynchronous, so the test waits for it before reading the captured
        // values.
        ASSERT_TRUE(waitFor([&] { return ended.has_value(); }));
        EXPECT_EQ(*ended, c.ended);
        EXPECT_EQ(alertsBefore, c.alertsBefore);
        EXPECT_EQ(programsBefore, c.programsBefore);
        settle();
        releasePrinter();
    }
}
