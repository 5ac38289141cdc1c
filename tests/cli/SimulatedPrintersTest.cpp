/*
 * Checks how --simulate printer specifications are parsed and what simulated printers show, all
 * inside this process rather than a child program. A specification is a model name followed by
 * colon-separated keys, some with values; simulatedPrinterSetup turns one into a starting printer
 * state, and parseCommandLine rejects a bad key or value with an exact message. describe and the
 * list check build an Invocation, let a Session settle for up to 20 seconds, and read the printers
 * it found through describePrinters or listPrinters. The last test checks that the program runner
 * is replaced only while a Session exists.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CommandLine.h"
#include "cli/InfoCommand.h"
#include "cli/ListCommand.h"
#include "cli/Session.h"
#include "frontend/SimulatedModels.h"
#include "platform/foundation/ProgramRunner.h"

using namespace std::chrono_literals;

namespace {

// Parses describePrinters' output as a JSON array; a session that does not settle within 20
// seconds fails the test but still returns what was found.
QJsonArray describe(const QStringList& printers) {
    Invocation invocation;
    invocation.simulatedModels = printers;
    invocation.command = "info";
    Session session(invocation);
    EXPECT_TRUE(session.settle(20s));
    return QJsonDocument::fromJson(describePrinters(session.printers(), true).toUtf8()).array();
}

}  // namespace

TEST(SimulatedPrinters, KeysSetTheStartingState) {
    QString error;
    // Every key at once, with fault given twice and both faults set; the adjacent literals join,
    // so time-scale=0.5 is one key, and the test expects unplug-on=41 to select flashProgram and
    // stall-on=1 infoFirmwareVersion.
    const auto setup = simulatedPrinterSetup(
        "MV-KR5:firmware=02.04:serial=TKR5X0001:update-mode:fault=power-loss:"
        "fault=other-location:restart-seconds=7:image-seconds=3:unplug-on=41:stall-on=1:"
        "intermediate=off:time-"
        "scale=0.5:"
        "no-access:hostile-strings",
        error);
    ASSERT_TRUE(setup) << error.toStdString();
    EXPECT_TRUE(setup->noAccess);
    const sim::PrinterState* state = &setup->state;
    EXPECT_EQ(state->firmwareVersion, "02.04");
    EXPECT_EQ(state->serialNumber, "TKR5X0001");
    EXPECT_TRUE(state->updateMode);
    EXPECT_TRUE(state->update.faults.powerLoss);
    EXPECT_TRUE(state->update.faults.anotherLocation);
    EXPECT_EQ(state->update.faults.slowRestart, std::chrono::seconds(7));
    EXPECT_EQ(state->update.faults.slowImage, std::chrono::seconds(3));
    EXPECT_EQ(state->update.faults.unplugOn, sim::PrinterCommand::flashProgram);
    EXPECT_EQ(state->update.faults.stallOn, sim::PrinterCommand::infoFirmwareVersion);
    EXPECT_FALSE(state->update.intermediateFirmware);
    EXPECT_DOUBLE_EQ(state->update.timings.timeScale, 0.5);
    EXPECT_TRUE(state->hostileStrings);
}

// Each bad line must yield no invocation and exactly the given message: an unknown key lists the
// known keys in alphabetical order, an unknown fault lists the known faults, and any other bad
// value names the value and its key.
TEST(SimulatedPrinters, BadKeyOrValueIsAUsageErrorNamingIt) {
    struct Case {
        const char* line;
        // The time-scale case puts the bad key on the second of two comma-separated printers, so a
        // later printer's error is caught too.
        const char* error;
    } const cases[] = {
        {"--simulate MV-KR5:colour=red list",
         "unknown key \"colour\" for --simulate; known: fault, firmware, hostile-strings, "
         "image-seconds, intermediate, no-access, restart-seconds, serial, silent-after, stall-on, "
         "status, "
         "time-scale, "
         "unplug-on, "
         "update-mode, usb-serial"},
        {"--simulate MV-KR5:firmware=abc list",
         "bad value \"abc\" for the key \"firmware\" of --simulate"},
        {"--simulate MV-KR5:fault=melt list",
         "bad value \"melt\" for the key \"fault\" of --simulate; known: no-return, "
         "other-location, power-loss, image-refused, stays-in-update-mode, firmware-unchanged, "
         "slow-restart, one-transfer-reply"},
        {"--simulate MV-KR5:update-mode=maybe list",
         "bad value \"maybe\" for the key \"update-mode\" of --simulate"},
        {"--simulate MV26,MV-KR5:time-scale=0 list",
         "bad value \"0\" for the key \"time-scale\" of --simulate"},
        {"--simulate MV-KR5:image-seconds=-1 list",
         "bad value \"-1\" for the key \"image-seconds\" of --simulate"},
        {"--simulate MV-KR5:no-access=perhaps list",
         "bad value \"perhaps\" for the key \"no-access\" of --simulate"},
        {"--simulate MV-KR5:hostile-strings=1 list",
         "bad value \"1\" for the key \"hostile-strings\" of --simulate"},
    };
    for (const auto& c : cases) {
        // Splitting on spaces gives the argument words; no case has a space inside a single
        // argument.
        const auto parsed =
            parseCommandLine(QStringLiteral("tbprinters-cli %1").arg(c.line).split(' '));
        EXPECT_FALSE(parsed.invocation) << c.line;
        EXPECT_EQ(parsed.error, QString::fromLatin1(c.error)) << c.line;
    }
}

// Each key and each fault name must appear somewhere in the usage text.
TEST(SimulatedPrinters, HelpListsTheKeysAndFaults) {
    const QString help = usageText();
    for (const char* word : {"firmware=",          "serial=",
                             "update-mode",        "usb-serial=",
                             "fault=NAME",         "no-return",
                             "other-location",     "power-loss",
                             "image-refused",      "stays-in-update-mode",
                             "firmware-unchanged", "slow-restart",
                             "one-transfer-reply", "unplug-on=",
                             "stall-on=",          "silent-after=",
                             "image-seconds=",     "time-scale=",
                             "no-access",          "hostile-strings"}) {
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    }
}

// The firmware key's value is what info reports, and without usb-serial the USB serial option
// reads Disabled.
TEST(SimulatedPrinters, InfoShowsTheFirmwareGivenAndItsUsbOption) {
    const QJsonArray printers = describe({"MV-KR5:firmware=02.04"});
    ASSERT_EQ(printers.size(), 1);
    const QJsonObject printer = printers.first().toObject();
    EXPECT_EQ(printer.value("firmwareVersion").toString(), "02.04");
    EXPECT_EQ(printer.value("usbISerial").toString(), "Disabled");
}

// Two printers without a serial key get distinct generated serial numbers while the third keeps
// the one given; sorting makes the check independent of the order printers are found.
TEST(SimulatedPrinters, EachPrinterOfAModelHasItsOwnSerialNumber) {
    const QJsonArray printers = describe({"MV-KR5", "MV-KR5", "MV-KR5:serial=TKR5X0001"});
    ASSERT_EQ(printers.size(), 3);
    QStringList serials;
    for (const auto& printer : printers) {
        serials.append(printer.toObject().value("printerSerialNumber").toString());
    }
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"TKR500104", "TKR500204", "TKR5X0001"}));

    // With the USB option on, the list shows them as the USB serial numbers.
    Invocation invocation;
    invocation.simulatedModels = {"MV-KR5:firmware=02.04:usb-serial=on",
                                  "MV-KR5:firmware=02.04:usb-serial=on"};
    invocation.command = "list";
    Session session(invocation);
    ASSERT_TRUE(session.settle(20s));
    const QStringList lines =
        listPrinters(session.printers(), false).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);  // the header and a line each
    // Takes the sixth tab-separated column of each printer's line, skipping the header in
    // lines[0].
    QStringList usbSerials = {lines[1].section('\t', 5, 5), lines[2].section('\t', 5, 5)};
    usbSerials.sort();
    EXPECT_EQ(usbSerials, (QStringList{"TKR500104", "TKR500204"}));
}

// While a simulated session exists, running a program such as lpstat only reports a start, exit
// code 0 and empty output.
TEST(SimulatedPrinters, SimulatedRunRecordsProgramsInsteadOfRunningThem) {
    Invocation invocation;
    invocation.simulatedModels = {"MV-KR5"};
    invocation.command = "list";
    {
        Session session(invocation);
        const platform::ProgramResult listed = platform::programRunner()("lpstat", {"-v"});
        EXPECT_TRUE(listed.started);
        EXPECT_EQ(listed.exitCode, 0);
        EXPECT_TRUE(listed.standardOutput.isEmpty());
    }
    // The real runner is back once the run ends: it cannot find this.
    EXPECT_FALSE(platform::programRunner()("tbprinters-no-such-program", {}).started);
}
