/*
 * Tests the info command for simulated printers, both in-process and through the program.
 * In-process, an Invocation names the simulated models and a Session built from it is given up to
 * 20 seconds to settle. describePrinters then renders its printers as JSON or as text. The
 * firmware-update test runs the program instead, once with --json and once per locale, since the
 * language of the text follows LC_ALL.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliProcess.h"
#include "cli/InfoCommand.h"
#include "cli/Session.h"

using namespace std::chrono_literals;

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. Returns the
// JSON object of the single printer.
QJsonObject describeOne(const QString& model) {
    Invocation invocation;
    invocation.simulatedModels = {model};
    invocation.command = "info";
    Session session(invocation);
    EXPECT_TRUE(session.settle(20s));
    const auto json = QJsonDocument::fromJson(describePrinters(session.printers(), true).toUtf8());
    EXPECT_EQ(json.array().size(), 1);
    return json.array().first().toObject();
}

}  // namespace

TEST(InfoCommand, ShowsWhatTheSimulatedPrinterSays) {
    const QJsonObject printer = describeOne("MV-KR5");
    EXPECT_EQ(printer.value("model").toString(), "MV-KR5");
    // The simulated MV-KR5 reports itself idle, on firmware 02.03, with the USB serial option
    // unavailable.
    EXPECT_EQ(printer.value("printerStatus").toString(), "Idle");
    EXPECT_EQ(printer.value("firmwareVersion").toString(), "02.03");
    EXPECT_EQ(printer.value("usbISerial").toString(), "Unavailable");
    EXPECT_FALSE(printer.value("lifetimeCounter").toString().isEmpty());
    // One colour table: its version and its checksum, nothing of the HD tables.
    EXPECT_FALSE(printer.value("colorTableVersion").toString().isEmpty());
    EXPECT_FALSE(printer.value("colorTableChecksum300").toString().isEmpty());
    EXPECT_FALSE(printer.contains("colorTableVersion300HD"));
}

TEST(InfoCommand, TextHasALinePerValueUnderTheWindowsLabels) {
    Invocation invocation;
    invocation.simulatedModels = {"MV-KR5"};
    invocation.command = "info";
    Session session(invocation);
    ASSERT_TRUE(session.settle(20s));
    // false selects the text form; describeOne passes true for JSON.
    const QString text = describePrinters(session.printers(), false);
    // The window's labels; JSON keeps the names.
    EXPECT_TRUE(text.startsWith("Key: F7A00105")) << text.toStdString();
    for (const char* line :
         {"\nFirmware Version: 02.03\n", "\nSerial Number: TKR500104\n",
          "\nUSB Serial Number option: Unavailable\n", "\nColor table 300 version: 1.05\n",
          "\nColor table 300 checksum: 5C05\n"}) {
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << text.toStdString();
    }
}

// Which printers need an update: the shipped firmware beside a printer that
// is behind, "up to date" for one that is not, nothing while its firmware is
// not known; JSON keeps the English, the text is in the user's language.
TEST(InfoCommand, SaysWhetherThePrinterNeedsTheShippedFirmware) {
    struct Case {
        const char* printer;
        const char* json;  // none: null
        const char* english;
        const char* german;
    } const cases[] = {
        {"MV-KR5:firmware=02.04", "02.06 available", "Firmware Update: 02.06 available",
         "Firmware-Update: 02.06 verfügbar"},
        {"MV-KR5:firmware=02.06", "up to date", "Firmware Update: up to date",
         "Firmware-Update: aktuell"},
        {"MV-KR5:firmware=02.10", "up to date", "Firmware Update: up to date",
         "Firmware-Update: aktuell"},
        {"MV-KR5:update-mode", nullptr, "Firmware Update: -", "Firmware-Update: -"},
    };
    // The shipped firmware is 02.06. A printer on 02.04 is behind and is offered 02.06. Printers
    // on 02.06 and 02.10 count as up to date, so a newer version is not offered the older one. In
    // update mode the version is unknown: JSON gives null and the text a dash.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printer);
        const CliRun json = runCli(QStringLiteral("--json --simulate %1 info").arg(c.printer));
        const QJsonObject printer = QJsonDocument::fromJson(json.output.toUtf8())[0].toObject();
        if (c.json) {
            EXPECT_EQ(printer.value("firmwareUpdate").toString(), c.json);
        } else {
            EXPECT_TRUE(printer.value("firmwareUpdate").isNull()) << json.output.toStdString();
        }
        // C gives English and de_DE.UTF-8 gives German. Each line is matched between two line
        // feeds, so a longer line that merely holds the same words does not pass.
        for (const auto& [locale, line] : {std::pair{"C", c.english}, {"de_DE.UTF-8", c.german}}) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
            const CliRun text =
                runCli(QStringLiteral("--simulate %1 info").arg(c.printer), environment);
            EXPECT_TRUE(text.output.contains(QLatin1String("\n") + QString::fromUtf8(line) + "\n"))
                << locale << "\n"
                << text.output.toStdString();
        }
    }
}
