/*
 * Checks the color-table query plan that colorTableQueryPlan builds for each layout and value
 * kind, row by row. rowsOf flattens each planned query into its code, payload, key and the log
 * line it formats, and expectRows compares those rows in order, so both the sequence and the
 * contents of a plan are pinned. The single layout gives one query without payload. The three
 * layout gives three, ordered from 610 down to 300. The eight layout repeats four codes, first
 * under kSD and then under kPP, and none gives nothing.
 */
#include <gtest/gtest.h>

#include "protocol/ColorTableQueries.h"

using namespace protocol;

namespace {

struct Row {
    std::uint32_t code;
    QByteArray payload;
    QString key;
    QString logLine;
};

// Formats every log line with the fixed text "v", so each expected line ends in ": v" and only the
// wording before it is really under test.
std::vector<Row> rowsOf(ColorTableLayout layout, ColorTableValue value) {
    std::vector<Row> rows;
    for (const ColorTableQuery& query : colorTableQueryPlan(layout, value)) {
        rows.push_back({query.code, query.payload, query.key, query.logLineFor("v")});
    }
    return rows;
}

void expectRows(const std::vector<Row>& actual, const std::vector<Row>& expected) {
    // ASSERT rather than EXPECT: on a size mismatch the loop below would index past the end of a
    // shorter actual vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Tags each failure with its row index, so a mismatch points to a position in the plan.
        SCOPED_TRACE(index);
        EXPECT_EQ(actual[index].code, expected[index].code);
        EXPECT_EQ(actual[index].payload, expected[index].payload);
        EXPECT_EQ(actual[index].key, expected[index].key);
        EXPECT_EQ(actual[index].logLine, expected[index].logLine);
    }
}

// Media selector payloads for the eight-table layout: the first four rows of each plan carry kSD
// and the last four carry kPP.
const QByteArray kSD = "0001";
const QByteArray kPP = "0003";

}  // namespace

TEST(ColorTablePlan, MediaPayloads) {
    EXPECT_EQ(commandPayloadForMediaSD(), QByteArray("\x30\x30\x30\x31"));
    EXPECT_EQ(commandPayloadForMediaPP(), QByteArray("\x30\x30\x30\x33"));
}

TEST(ColorTablePlan, SingleTable) {
    expectRows(rowsOf(ColorTableLayout::single, ColorTableValue::version),
               {{21, {}, "colorTableVersion", "printer color table version: v"}});
    // The single layout's checksum key carries the 300 suffix, while its version key has none.
    expectRows(rowsOf(ColorTableLayout::single, ColorTableValue::checksum),
               {{23, {}, "colorTableChecksum300", "printer color table checksum: v"}});
}

TEST(ColorTablePlan, ThreeTables) {
    expectRows(rowsOf(ColorTableLayout::three, ColorTableValue::version),
               {{26, {}, "colorTableVersion610", "printer color table version 610: v"},
                {25, {}, "colorTableVersion600", "printer color table version 600: v"},
                {24, {}, "colorTableVersion", "printer color table version 300: v"}});
    // Checksum lines use capital "CHECKSUM", unlike the single layout's lower-case "checksum".
    // Their codes run 30, 29, 28, against 26, 25, 24 for versions.
    expectRows(rowsOf(ColorTableLayout::three, ColorTableValue::checksum),
               {{30, {}, "colorTableChecksum610", "printer color table CHECKSUM 610: v"},
                {29, {}, "colorTableChecksum600", "printer color table CHECKSUM 600: v"},
                {28, {}, "colorTableChecksum300", "printer color table CHECKSUM 300: v"}});
}

TEST(ColorTablePlan, EightTables) {
    // Codes 27 to 24 appear twice, and only the payload tells the two halves apart. The 300 row's
    // key is plain colorTableVersion under kSD but colorTableVersion300HD under kPP.
    expectRows(rowsOf(ColorTableLayout::eight, ColorTableValue::version),
               {{27, kSD, "colorTableVersion620", "printer color table version 620: v"},
                {26, kSD, "colorTableVersion610", "printer color table version 610: v"},
                {25, kSD, "colorTableVersion600", "printer color table version 600: v"},
                {24, kSD, "colorTableVersion", "printer color table version 300: v"},
                {27, kPP, "colorTableVersion620HD", "printer color table version 620HD: v"},
                {26, kPP, "colorTableVersion610HD", "printer color table version 610HD: v"},
                {25, kPP, "colorTableVersion600HD", "printer color table version 600HD: v"},
                {24, kPP, "colorTableVersion300HD", "printer color table version 300HD: v"}});
    expectRows(rowsOf(ColorTableLayout::eight, ColorTableValue::checksum),
               {{31, kSD, "colorTableChecksum620", "printer color table CHECKSUM 620: v"},
                {30, kSD, "colorTableChecksum610", "printer color table CHECKSUM 610: v"},
                {29, kSD, "colorTableChecksum600", "printer color table CHECKSUM 600: v"},
                {28, kSD, "colorTableChecksum300", "printer color table CHECKSUM 300: v"},
                {31, kPP, "colorTableChecksum620HD", "printer color table CHECKSUM 620HD: v"},
                {30, kPP, "colorTableChecksum610HD", "printer color table CHECKSUM 610HD: v"},
                {29, kPP, "colorTableChecksum600HD", "printer color table CHECKSUM 600HD: v"},
                {28, kPP, "colorTableChecksum300HD", "printer color table CHECKSUM 300HD: v"}});
}

// The none layout yields an empty plan rather than an error, for both value kinds.
TEST(ColorTablePlan, NoModelNoQueries) {
    EXPECT_TRUE(colorTableQueryPlan(ColorTableLayout::none, ColorTableValue::version).empty());
    EXPECT_TRUE(colorTableQueryPlan(ColorTableLayout::none, ColorTableValue::checksum).empty());
}
