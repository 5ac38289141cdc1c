#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/InfoCommand.h"
#include "cli/Session.h"

using namespace std::chrono_literals;

namespace {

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
