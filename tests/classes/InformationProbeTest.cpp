/*
 * Tests the information queries a printer object sends over a scripted simulated connection. The
 * script answers or ignores each command and records the commands it receives. announcedDuring
 * watches every key, runs an action, waits with settle and returns the did-change keys in order.
 * The parameterised cases cover single queries, how each reply is trimmed or parsed before it is
 * stored, and the full probe, whose command list depends on the model and on the firmware version
 * it reads during the probe.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"

namespace {

class InformationProbe : public PrinterProtocolFixture {
  protected:
    // The information keys announced with a did-change notice while action
    // runs out, in order (the interface's opens and closes, and the USB
    // status texts they bring, left out).
    QStringList announcedDuring(const std::function<void()>& action) {
        QStringList keys;
        const auto observation = printer->addObserver(
            QString(), [&](const QString& key, platform::KeyValueChange change) {
                if (change == platform::KeyValueChange::Did && key != "isOwned" &&
                    key != "status") {
                    keys.append(key);
                }
            });
        action();
        // settle runs before the keys are returned, so notices that arrive after the action
        // finishes are still collected.
        settle();
        return keys;
    }
};

// One query: the command it must send, the scripted reply, member pointers to the query and its
// getter, and the stored value, did-change key and log line expected.
struct QueryCase {
    const char* name;
    QByteArray command;
    std::optional<QByteArray> reply;  // none: the printer does not answer
    void (TBUSBPrinterTVK::*query)();
    std::optional<QString> (TBUSBPrinterTVK::*property)() const;
    std::optional<QString> stored;
    QString announced;
    QString logLine;
};

class Queries : public InformationProbe, public ::testing::WithParamInterface<QueryCase> {};

}  // namespace

TEST_P(Queries, StoreTheReplyAndAnnounceIt) {
    const QueryCase& row = GetParam();
    makePrinter(QStringLiteral("MV-KR5"));
    if (row.reply) {
        script->answer(row.command, *row.reply);
    } else {
        script->silence(row.command);
    }
    const QStringList announced = announcedDuring([&] { (printer.get()->*row.query)(); });
    // Each query must send exactly one command.
    EXPECT_EQ(script->commands(), QStringList{QString::fromLatin1(row.command)});
    EXPECT_EQ((printer.get()->*row.property)(), row.stored);
    EXPECT_EQ(announced, QStringList{row.announced});
    EXPECT_TRUE(log.contains(row.logLine)) << log.lines().join('\n').toStdString();
}

// Firmware replies lose leading spaces and the trailing newline; a leading CL is cut from the
// counter, and CL alone becomes 0; the serial number is stored untrimmed, and with no reply it
// becomes the text NULL.
INSTANTIATE_TEST_SUITE_P(
    Replies, Queries,
    ::testing::Values(
        QueryCase{"FirmwareTrimmed", "INFO  FVER", "  01.61\n",
                  &TBUSBPrinterTVK::getPrinterFirmwareVersion, &TBUSBPrinter::firmwareVersion,
                  "01.61", "firmwareVersion", "printer firmware version: 01.61"},
        QueryCase{"LifetimeWithPrefix", "MNT_RDCOUNTER_LIFE", "CL0012345",
                  &TBUSBPrinterTVK::getPrinterLifetimeCounter, &TBUSBPrinterTVK::lifetimeCounter,
                  "12345", "lifetimeCounter", "lifetime counter value: 12345"},
        QueryCase{"LifetimeWithoutPrefix", "MNT_RDCOUNTER_LIFE", "12345",
                  &TBUSBPrinterTVK::getPrinterLifetimeCounter, &TBUSBPrinterTVK::lifetimeCounter,
                  "12345", "lifetimeCounter", "lifetime counter value: 12345"},
        QueryCase{"LifetimePrefixAlone", "MNT_RDCOUNTER_LIFE", "CL",
                  &TBUSBPrinterTVK::getPrinterLifetimeCounter, &TBUSBPrinterTVK::lifetimeCounter,
                  "0", "lifetimeCounter", "lifetime counter value: 0"},
        QueryCase{"SerialNumberUntrimmed", "INFO  SERIAL_NUMBER", " P-77 ",
                  &TBUSBPrinterTVK::updatePrinterSerialNumber, &TBUSBPrinter::printerSerialNumber,
                  " P-77 ", "printerSerialNumber", "printerSerialNumber:  P-77 "},
        QueryCase{"SerialNumberWithoutReply", "INFO  SERIAL_NUMBER", std::nullopt,
                  &TBUSBPrinterTVK::updatePrinterSerialNumber, &TBUSBPrinter::printerSerialNumber,
                  "NULL", "printerSerialNumber", "printerSerialNumber: NULL"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A printer made for MV-KR5 starts with firmware 02.05 and counter 42; with no replies both keep
// those values and nothing is announced.
TEST_F(InformationProbe, EmptyRepliesKeepTheValuesBefore) {
    makePrinter(QStringLiteral("MV-KR5"));
    script->silence("INFO  FVER");
    script->silence("MNT_RDCOUNTER_LIFE");
    const QStringList announced = announcedDuring([&] {
        printer->getPrinterFirmwareVersion();
        printer->getPrinterLifetimeCounter();
    });
    EXPECT_TRUE(announced.isEmpty());
    EXPECT_EQ(printer->firmwareVersion(), "02.05");
    EXPECT_EQ(printer->lifetimeCounter(), "42");
}

TEST_F(InformationProbe, InlineFirmwareStringStoresNothing) {
    makePrinter(QStringLiteral("MV-KR5"));
    script->answer("INFO  FVER", " 02.06\r\n");
    std::optional<QString> version;
    // Must run while the interface is open; it returns the trimmed reply without storing it, so
    // firmwareVersion stays 02.05, and it gives nothing when the printer stays silent.
    onOpenInterface([&] { version = printer->inlineGetFirmwareString(); });
    EXPECT_EQ(version, "02.06");
    EXPECT_EQ(printer->firmwareVersion(), "02.05");
    script->silence("INFO  FVER");
    onOpenInterface([&] { version = printer->inlineGetFirmwareString(); });
    EXPECT_EQ(version, std::nullopt);
}

// ---- The probe ----

namespace {

struct ProbeCase {
    const char* model;
    QByteArray firmware;
    QStringList commands;
    QStringList announced;
};

class Probes : public InformationProbe, public ::testing::WithParamInterface<ProbeCase> {};

const QStringList kMV26Tables = {"TBL_RDCWD610_Version",  "TBL_RDCWD600_Version",
                                 "TBL_RDCWD300_Version",  "TBL_RDCWD610_Checksum",
                                 "TBL_RDCWD600_Checksum", "TBL_RDCWD300_Checksum"};

// MV28 table reads in the order sent: Version then Checksum, each with two payloads, each for
// tables 620, 610, 600 and 300, so 2 × 2 × 4 = 16 commands.
QStringList mv28Tables() {
    QStringList rows;
    for (const char* value : {"Version", "Checksum"}) {
        for (const char* payload : {"30303031", "30303033"}) {
            for (const char* table : {"620", "610", "600", "300"}) {
                rows.append(QStringLiteral("TBL_RDCWD%1_%2 %3").arg(table, value, payload));
            }
        }
    }
    return rows;
}

// The sixteen MV28 colour-table keys in the order their replies are announced.
QStringList mv28Keys() {
    return {"colorTableVersion620",    "colorTableVersion610",    "colorTableVersion600",
            "colorTableVersion",       "colorTableVersion620HD",  "colorTableVersion610HD",
            "colorTableVersion600HD",  "colorTableVersion300HD",  "colorTableChecksum620",
            "colorTableChecksum610",   "colorTableChecksum600",   "colorTableChecksum300",
            "colorTableChecksum620HD", "colorTableChecksum610HD", "colorTableChecksum600HD",
            "colorTableChecksum300HD"};
}

}  // namespace

TEST_P(Probes, AskInStrictOrderAndStoreInTheSameOrder) {
    const ProbeCase& row = GetParam();
    // The first answer serves printer creation; the second replaces it, so the probe reads the
    // version given by the case.
    script->answer("INFO  FVER", "01.00");
    makePrinter(QString::fromLatin1(row.model));
    script->answer("INFO  FVER", row.firmware);
    const QStringList announced = announcedDuring([&] { printer->getDeviceCustomInfo(); });
    EXPECT_EQ(script->commands(), row.commands);
    EXPECT_EQ(announced, row.announced);
    // The probe closes the interface again when it ends.
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
}

// At 02.04 an MV-KR5 adds the USB serial read after the serial number, along with its two keys; at
// 02.03 it stops at the serial number, as MV14 at 01.61 does, while MV26 and MV28 read per-table
// versions and checksums.
INSTANTIATE_TEST_SUITE_P(
    Models, Probes,
    ::testing::Values(
        ProbeCase{"MV26",
                  "01.10",
                  QStringList{"STATUS", "INFO  FVER", "MNT_RDCOUNTER_LIFE"} + kMV26Tables +
                      QStringList{"INFO  SERIAL_NUMBER", "MNT_RDUSB_ISERI_SET"},
                  {"printerStatus", "firmwareVersion", "lifetimeCounter", "colorTableVersion610",
                   "colorTableVersion600", "colorTableVersion", "colorTableChecksum610",
                   "colorTableChecksum600", "colorTableChecksum300", "printerSerialNumber",
                   "usbISerialString", "usbISerial"}},
        ProbeCase{"MV28", "01.20",
                  QStringList{"STATUS", "INFO  FVER", "MNT_RDCOUNTER_LIFE"} + mv28Tables() +
                      QStringList{"INFO  SERIAL_NUMBER", "MNT_RDUSB_ISERI_SET"},
                  QStringList{"printerStatus", "firmwareVersion", "lifetimeCounter"} + mv28Keys() +
                      QStringList{"printerSerialNumber", "usbISerialString", "usbISerial"}},
        // The version read earlier in the same probe decides.
        ProbeCase{
            "MV-KR5",
            "02.04",
            {"STATUS", "INFO  FVER", "MNT_RDCOUNTER_LIFE", "TBL_RDVersion", "MNT_RDCTRLD_CHKSUM",
             "INFO  SERIAL_NUMBER", "MNT_RDUSB_ISERI_SET"},
            {"printerStatus", "firmwareVersion", "lifetimeCounter", "colorTableVersion",
             "colorTableChecksum300", "printerSerialNumber", "usbISerialString", "usbISerial"}},
        ProbeCase{"MV-KR5",
                  "02.03",
                  {"STATUS", "INFO  FVER", "MNT_RDCOUNTER_LIFE", "TBL_RDVersion",
                   "MNT_RDCTRLD_CHKSUM", "INFO  SERIAL_NUMBER"},
                  {"printerStatus", "firmwareVersion", "lifetimeCounter", "colorTableVersion",
                   "colorTableChecksum300", "printerSerialNumber"}},
        ProbeCase{"MV14",
                  "01.61",
                  {"STATUS", "INFO  FVER", "MNT_RDCOUNTER_LIFE", "TBL_RDVersion",
                   "MNT_RDCTRLD_CHKSUM", "INFO  SERIAL_NUMBER"},
                  {"printerStatus", "firmwareVersion", "lifetimeCounter", "colorTableVersion",
                   "colorTableChecksum300", "printerSerialNumber"}}));

TEST_F(InformationProbe, PrinterInFirmwareUpdateModeIsOnlyAskedItsStatus) {
    makePrinter(QStringLiteral("MV28"));
    // An FU reply to STATUS ends the probe after that one command and stores Firmware Update Mode
    // as the status.
    script->answer("STATUS", "FU00001");
    printer->getDeviceCustomInfo();
    settle();
    EXPECT_EQ(script->commands(), QStringList{"STATUS"});
    EXPECT_EQ(printer->printerStatus(), "Firmware Update Mode");
}
