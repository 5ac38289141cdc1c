/*
 * Checks the simulated printer's colour-table writes and reads through framed commands. A table is
 * written as two frames in a row: a TBL_WT "Version" frame carrying the table's file name, then a
 * CTRLD_UPDATE_CW frame carrying its data. The printer takes the version from the name and answers
 * version and checksum queries, and TBL_CL empties all tables. Models with several tables pick one
 * by the media word and number in the name, while single-table models answer plain queries about
 * their table 300.
 */
#include <gtest/gtest.h>

#include "SimulatedPrinterFixture.h"
#include "sim/printer/ColourTableWrites.h"

using namespace simtest;

namespace {

const QByteArray kTableClear = frame("TBL_CL", "                ", "        ");
const QByteArray kSingleVersion = frame("TBL_RD", "Version         ", "        ");
const QByteArray kSingleChecksum = frame("MNT_RD", "CTRLD_CHKSUM    ", "        ");

QByteArray tableName(const QByteArray& name) {
    QByteArray payload = name.toUpper();
    // The name is upper-cased and padded with NULs to a multiple of four bytes: 17 characters get
    // 3 NULs, 20 get none.
    payload += QByteArray((4 - payload.size() % 4) % 4, '\0');
    return withPayload("TBL_WT", "Version         ", payload);
}

QByteArray tableData(const QByteArray& data) {
    return withPayload("TBL_WT", "CTRLD_UPDATE_CW ", data);
}

QByteArray perTableQuery(const char* subCommand, const char* media) {
    // The sub-command is padded to 16 characters, and media is the four-digit payload.
    return withPayload("TBL_RD", QByteArray(subCommand).leftJustified(16, ' '), media);
}

}  // namespace

struct SimulatedPrinterTablesTest : SimulatedPrinterTest {
    QByteArray answer(const QByteArray& query) {
        const Transfers reply = exchange(query);
        // A missing or malformed reply becomes "(none)", which no expected answer equals, so it
        // cannot pass as an empty string.
        return reply.size() == 2 ? reply[1].chopped(1) : QByteArray("(none)");
    }
};

TEST_F(SimulatedPrinterTablesTest, ChecksumIsTheByteSumInFourHexDigits) {
    EXPECT_EQ(sim::colourTableChecksum({}), "0000");
    // 1 + 2 + 255 = 258, which is 0x0102.
    EXPECT_EQ(sim::colourTableChecksum("\x01\x02\xFF"), "0102");
    // 300 × 255 = 76500, which is 0x12AD4; only the low four hex digits are kept.
    EXPECT_EQ(sim::colourTableChecksum(QByteArray(300, '\xFF')), "2AD4");
}

TEST_F(SimulatedPrinterTablesTest, MV28sEightTablesAnswerWhatWasWritten) {
    useModel("MV28");
    exchange(kTableClear);
    // After the clear, every table reads version 0.00 and checksum 0000.
    EXPECT_EQ(answer(perTableQuery("CWD620_Version", "0001")), "0.00");
    EXPECT_EQ(answer(perTableQuery("CWD620_Checksum", "0003")), "0000");

    struct Table {
        const char* media;
        const char* number;
        const char* mediaPayload;
    };
    // mediaPayload is the query's media field for the name's media word: "0001" for SD, "0003" for
    // PP.
    const Table tables[] = {{"SD", "300", "0001"}, {"PP", "300", "0003"}, {"SD", "600", "0001"},
                            {"PP", "600", "0003"}, {"SD", "610", "0001"}, {"PP", "610", "0003"},
                            {"SD", "620", "0001"}, {"PP", "620", "0003"}};
    int fill = 1;
    for (const Table& table : tables) {
        const QByteArray name =
            QByteArray("MV28_") + table.media + "_" + table.number + "_0107.cwd";
        // Each table gets 100 bytes of a different value, 1 to 8, so their checksums differ.
        const QByteArray data(100, static_cast<char>(fill++));
        exchange(tableName(name));
        exchange(tableData(data));
        const QByteArray number = table.number;
        // The name's "0107" reads as version 1.07.
        EXPECT_EQ(answer(perTableQuery("CWD" + number + "_Version", table.mediaPayload)), "1.07")
            << name.toStdString();
        EXPECT_EQ(answer(perTableQuery("CWD" + number + "_Checksum", table.mediaPayload)),
                  sim::colourTableChecksum(data).toUtf8());
    }
    EXPECT_EQ(printer->state().tablesWritten.size(), 8);
    // tablesWritten keeps the upper-cased names in writing order.
    EXPECT_EQ(printer->state().tablesWritten.front(), "MV28_SD_300_0107.CWD");

    exchange(kTableClear);
    EXPECT_TRUE(printer->state().tablesWritten.isEmpty());
    EXPECT_EQ(answer(perTableQuery("CWD300_Version", "0003")), "0.00");
}

TEST_F(SimulatedPrinterTablesTest, SingleTableModelAnswersItsTable300) {
    useModel("MV14");
    exchange(kTableClear);
    exchange(tableName("MV14_300_0161.cwd"));
    exchange(tableData("abc"));
    exchange(tableName("MV14_600_0161.cwd"));
    exchange(tableData("xyz"));
    // The 600 table is written later, yet the plain queries answer table 300: version 1.61 and the
    // checksum of "abc".
    EXPECT_EQ(answer(kSingleVersion), "1.61");
    EXPECT_EQ(answer(kSingleChecksum), sim::colourTableChecksum("abc").toUtf8());
    EXPECT_EQ(printer->state().tablesWritten,
              (QStringList{"MV14_300_0161.CWD", "MV14_600_0161.CWD"}));
}

TEST_F(SimulatedPrinterTablesTest, DataWithoutItsNameWritesNothing) {
    struct Case {
        const char* what;
        std::vector<QByteArray> frames;
    };
    // In the second case an empty data frame comes right after the name, so the later "abc" no
    // longer follows a name.
    const Case cases[] = {
        {"data without a name", {tableData("abc")}},
        {"a name without data, then data after another command",
         {tableName("MV-KR5_300_0201.cwd"), tableData({}), tableData("abc")}},
        {"a name the printer cannot read", {tableName("MV-KR5_301_0201.cwd"), tableData("abc")}},
        {"a name with a media word on a model without media",
         {tableName("MV-KR5_SD_300_0201.cwd"), tableData("abc")}},
        {"a name without extension", {tableName("MV-KR5_300_0201"), tableData("abc")}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        useModel("MV-KR5");
        exchange(kTableClear);
        for (const QByteArray& bytes : testCase.frames) {
            // Table writes get no answer.
            EXPECT_TRUE(exchange(bytes).empty());
        }
        // Nothing was stored: the version stays 0.00 and no name is recorded.
        EXPECT_EQ(answer(kSingleVersion), "0.00");
        EXPECT_TRUE(printer->state().tablesWritten.isEmpty());
    }
}
