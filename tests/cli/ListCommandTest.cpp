#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <set>

#include "cli/ListCommand.h"
#include "cli/Session.h"

using namespace std::chrono_literals;

TEST(ListCommand, ListsOnlyTheAdmittedModelsWithDistinctKeys) {
    Invocation invocation;
    invocation.simulatedModels = {"MV-KR5", "MV26", "MV-KR5"};
    invocation.command = "list";
    Session session(invocation);
    ASSERT_TRUE(session.settle(10s));

    const QString text = listPrinters(session.printers(), false);
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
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
    EXPECT_EQ(first.value("keyUSBdevice").toString(), lines.first().section('\t', 0, 0));
    // The probe has given the interface back.
    EXPECT_EQ(first.value("status").toString(), "USB Available");
}

TEST(ListCommand, NothingAttachedListsNothing) {
    Invocation invocation;
    invocation.simulatedModels = {"MV14"};
    invocation.command = "list";
    Session session(invocation);
    ASSERT_TRUE(session.settle(10s));
    EXPECT_EQ(listPrinters(session.printers(), false), "");
    EXPECT_EQ(listPrinters(session.printers(), true).simplified(), "[ ]");
}
