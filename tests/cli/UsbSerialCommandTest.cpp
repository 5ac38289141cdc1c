/*
 * Runs the command-line program on simulated printers and checks the USB serial-number switch from
 * start to finish. Each printer given is changed and confirmed. A printer that cannot take the
 * change stops the run before any printer gets a write or a queue removal.
 */
#include <gtest/gtest.h>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// The USB serial-number switch as a user runs it, on simulated printers. With
// -v the log shows what reached the printers: the write's hex dump and the
// print-queue removal's programs, which a simulated run records.
namespace {

const QString kWrite = QStringLiteral("MNT_WTUSB_ISERI_SET");
const QString kQueueRemoval = QStringLiteral("lpstat");
const QString kPowerCycle = QStringLiteral("Please power-cycle the selected printer now");

}  // namespace

TEST(UsbSerialCommand, ChangesEveryPrinterAndWaitsForEachChangeToEnd) {
    const CliRun run =
        runCli(QStringLiteral("--admit all --simulate MV26,MV28:usb-serial=off usb-serial on -v "
                              "--json"));
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    // Two simulated printers each ask for one power cycle, so the message must appear exactly
    // twice.
    EXPECT_EQ(run.errors.count(kPowerCycle), 2) << run.errors.toStdString();
    // At least, not exactly: the log names the program once or more for each printer's queue
    // removal.
    EXPECT_GE(run.errors.count(kQueueRemoval), 2) << run.errors.toStdString();
    // Both printers started with usb-serial=off, so each JSON record must now report the option
    // enabled.
    EXPECT_EQ(run.output.count("\"usbISerial\": \"Enabled\""), 2) << run.output.toStdString();
}

TEST(UsbSerialCommand, APrinterWithoutTheOptionStopsItBeforeAnyChange) {
    // The MV-KR5's firmware 02.03 has no such option; the MV26 comes first.
    const CliRun run =
        runCli(QStringLiteral("-v --admit all --simulate MV26,MV-KR5 usb-serial on"));
    EXPECT_EQ(run.exitStatus, kExitFailure);
    EXPECT_TRUE(run.errors.contains("has no USB serial-number option; nothing was changed"))
        << run.errors.toStdString();
    // The MV26 is listed first, so no write and no queue removal in the verbose log shows the
    // check ran on every printer before any change.
    EXPECT_FALSE(run.errors.contains(kWrite)) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(kQueueRemoval)) << run.errors.toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
}

TEST(UsbSerialCommand, APrinterInItsUpdateModeStopsItBeforeAnyChange) {
    const CliRun run =
        runCli(QStringLiteral("-v --admit all --simulate MV26,MV28:update-mode usb-serial on"));
    EXPECT_EQ(run.exitStatus, kExitFailure);
    EXPECT_TRUE(run.errors.contains("is in its firmware update mode; nothing was changed"))
        << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(kWrite)) << run.errors.toStdString();
}

TEST(UsbSerialCommand, APrinterKeyMatchesWhateverTheLetterCase) {
    const CliRun listed = runCli(QStringLiteral("--admit all --simulate MV26 list"));
    ASSERT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    // The key is the first tab-separated field of the output's second line.
    const QString key = listed.output.section('\n', 1, 1).section('\t', 0, 0);
    ASSERT_FALSE(key.isEmpty());
    // Both the all-lowercase and the all-uppercase spelling must select the same simulated
    // printer.
    for (const QString& spelling : {key.toLower(), key.toUpper()}) {
        const CliRun run = runCli(
            QStringLiteral("--admit all --simulate MV26 usb-serial on --printer %1").arg(spelling));
        EXPECT_EQ(run.exitStatus, kExitSuccess)
            << spelling.toStdString() << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains("USB Serial Number option: Enabled"))
            << run.output.toStdString();
    }
}
