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

TEST(InfoCommand, TextHasALinePerValue) {
    Invocation invocation;
    invocation.simulatedModels = {"MV-KR5"};
    invocation.command = "info";
    Session session(invocation);
    ASSERT_TRUE(session.settle(20s));
    const QString text = describePrinters(session.printers(), false);
    EXPECT_TRUE(text.startsWith("keyUSBdevice: F7A00105")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nfirmwareVersion: 02.03\n")) << text.toStdString();
}
