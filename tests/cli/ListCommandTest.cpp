/*
 * Tests the list command in two ways. In-process, listPrinters renders a settled Session's
 * printers as tab-separated text or as JSON. At a terminal, runOnTerminal runs the program and the
 * output is checked for aligned columns within the width. Two printers of the same model must get
 * different keys, and a model that is not admitted never appears.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <set>

#include "TerminalRun.h"
#include "cli/CommandLine.h"
#include "cli/ListCommand.h"
#include "cli/Session.h"

using namespace std::chrono_literals;

TEST(ListCommand, ListsOnlyTheAdmittedModelsWithDistinctKeys) {
    Invocation invocation;
    // Three simulated printers, two of them MV-KR5. Only those two are listed, so the text holds a
    // header and two lines, and the key set must end with two entries.
    invocation.simulatedModels = {"MV-KR5", "MV26", "MV-KR5"};
    invocation.command = "list";
    Session session(invocation);
    ASSERT_TRUE(session.settle(10s));

    const QString text = listPrinters(session.printers(), false);
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    // takeFirst removes the header, leaving only printer lines for the loop and for the JSON
    // comparison below.
    EXPECT_EQ(lines.takeFirst(),
              "Key\tManufacturer\tModel\tUSB Vendor\tUSB Product\tUSB Serial Number\tUSB Status");
    std::set<QString> keys;
    for (const QString& line : lines) {
        const QStringList fields = line.split('\t');
        ASSERT_EQ(fields.size(), 7) << line.toStdString();
        keys.insert(fields[0]);
        EXPECT_EQ(fields[1], "TVK");
        EXPECT_EQ(fields[2], "MV-KR5");
        EXPECT_EQ(fields[3], "TVK");
        EXPECT_EQ(fields[4], "MV-KR5");
    }
    EXPECT_EQ(keys.size(), 2U);

    const auto json = QJsonDocument::fromJson(listPrinters(session.printers(), true).toUtf8());
    ASSERT_TRUE(json.isArray());
    ASSERT_EQ(json.array().size(), 2);
    const QJsonObject first = json.array().first().toObject();
    EXPECT_EQ(first.value("model").toString(), "MV-KR5");
    // The first JSON entry carries the key of the first text line, so both forms list the printers
    // in the same order.
    EXPECT_EQ(first.value("keyUSBdevice").toString(), lines.first().section('\t', 0, 0));
    // The probe has given the interface back.
    EXPECT_EQ(first.value("status").toString(), "USB Available");
}

// At a terminal the list is for a person: aligned under its header within
// 80 columns, with the serial number and the firmware a technician reads
// off first. Piped, it stays tab-separated for scripts (above).
TEST(ListCommand, OnATerminalItIsAlignedWithTheSerialNumberAndFirmware) {
    const TerminalRun run = runOnTerminal(
        QStringLiteral("--simulate MV-KR5:firmware=02.04:serial=TKR5X0001,MV-KR5 list").split(' '),
        {}, 80);
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.output.toStdString();
    QList<QByteArray> lines;
    for (const QByteArray& line : run.output.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            // A terminal turns each line feed into CR LF, so a trailing carriage return is cut
            // before widths and columns are measured.
            lines.append(line.endsWith('\r') ? line.chopped(1) : line);
        }
    }
    ASSERT_EQ(lines.size(), 3) << run.output.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Serial Number  Model   Firmware  Key  "))
        << lines[0].toStdString();
    // Column offsets are taken from the header; in an aligned table each value starts at its
    // header's offset.
    const qsizetype firmware = lines[0].indexOf("Firmware");
    const qsizetype key = lines[0].indexOf("Key");
    for (const QByteArray& line : lines) {
        EXPECT_LE(line.size(), 80) << line.toStdString();
        EXPECT_FALSE(line.contains('\t')) << line.toStdString();
    }
    // The row is found by the serial number that serial= gave the first simulated printer; its
    // firmware=02.04 must then stand under Firmware.
    const auto named = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.startsWith("TKR5X0001 ");
    });
    ASSERT_NE(named, lines.end()) << run.output.toStdString();
    EXPECT_TRUE(named->mid(firmware).startsWith("02.04 ")) << named->toStdString();
    EXPECT_TRUE(named->mid(key).startsWith("F7A0")) << named->toStdString();
}

TEST(ListCommand, NothingAttachedListsNothing) {
    Invocation invocation;
    // With MV14 as the only simulated model nothing is listed: the text is empty with no header,
    // and the JSON is an empty array, which simplified() folds to "[ ]" whatever its line breaks.
    invocation.simulatedModels = {"MV14"};
    invocation.command = "list";
    Session session(invocation);
    ASSERT_TRUE(session.settle(10s));
    EXPECT_EQ(listPrinters(session.printers(), false), "");
    EXPECT_EQ(listPrinters(session.printers(), true).simplified(), "[ ]");
}
