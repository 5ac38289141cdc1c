/*
 * Checks how a printer asks for its color table versions and checksums. A model with one table
 * sends a single command, and models with three or eight tables send one command per table. Every
 * query ends in one completion call with the values in command order. Each answer is also stored
 * on the printer, read back through its accessors, and logged. The fixture's script answers the
 * commands and records the frames written, which the tests inspect byte by byte.
 */
#include <gtest/gtest.h>

#include "PrinterProtocolFixture.h"

namespace {

class ColorTableQuery : public PrinterProtocolFixture {
  protected:
    // Runs one of the two queries as its callers do: on the command queue,
    // the interface open. Answers the completion's calls.
    QList<QStringList> query(bool versions) {
        // A list rather than one value, so that a second completion call shows up as a second
        // element instead of overwriting the first.
        QList<QStringList> completions;
        const auto completion = [&](const QStringList& values) { completions.append(values); };
        onOpenInterface([&] {
            if (versions) {
                printer->getPrinterColorTableVersion(completion);
            } else {
                printer->getPrinterColorTableChecksum(completion);
            }
        });
        return completions;
    }
};

}  // namespace

TEST_F(ColorTableQuery, SingleTableModelAsksOnce) {
    makePrinter(QStringLiteral("MV18"));
    // The scripted answer starts with a space, which the returned and stored value no longer has.
    script->answer("TBL_RDVersion", " 1.11");
    EXPECT_EQ(query(true), QList<QStringList>{{"1.11"}});
    const auto frames = script->frames();
    ASSERT_EQ(frames.size(), 1U);
    // A frame is ESC 'P', then the command padded with spaces to 22 characters (13 + 9 here), then
    // an 8-character length field that is blank without a payload: 32 bytes in all.
    EXPECT_EQ(frames[0], "\x1BPTBL_RDVersion" + QByteArray(9, ' ') + QByteArray(8, ' '));
    EXPECT_EQ(printer->colorTableVersion(), "1.11");
    EXPECT_TRUE(log.contains("printer color table version: 1.11"));
}

TEST_F(ColorTableQuery, ThreeTableModelLeavesOtherModelsKeysAlone) {
    makePrinter(QStringLiteral("MV26"));
    // Stores a value under the 620 key first; a three-table model never asks for that table, so
    // the value must survive the query.
    printer->deviceInfoDict()->setObjectForKey(QStringLiteral("kept"), "colorTableChecksum620");
    EXPECT_EQ(query(false), (QList<QStringList>{{"c610", "c600", "c300"}}));
    EXPECT_EQ(script->commands(), (QStringList{"TBL_RDCWD610_Checksum", "TBL_RDCWD600_Checksum",
                                               "TBL_RDCWD300_Checksum"}));
    for (const QByteArray& frame : script->frames()) {
        // No payload, so each frame is the 32-byte header alone.
        EXPECT_EQ(frame.size(), 32);
    }
    EXPECT_EQ(printer->colorTableChecksum610(), "c610");
    EXPECT_EQ(printer->colorTableChecksum600(), "c600");
    EXPECT_EQ(printer->colorTableChecksum300(), "c300");
    EXPECT_EQ(printer->colorTableChecksum620(), "kept");
    EXPECT_TRUE(log.contains("printer color table CHECKSUM 610: c610"));
}

TEST_F(ColorTableQuery, EightTableModelAsksForEachMediaKindAndCompletesOnce) {
    makePrinter(QStringLiteral("MV28"));
    const QStringList versions = {"v620",   "v610",   "v600",   "v300",
                                  "v620HD", "v610HD", "v600HD", "v300HD"};
    EXPECT_EQ(query(true), QList<QStringList>{versions});
    const auto frames = script->frames();
    ASSERT_EQ(frames.size(), 8U);
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(index);
        // 2 + 22 + 8 header bytes plus a 4-byte payload gives 36. The length field reads 00000004,
        // and the payload is 0001 for the first four tables and 0003 for the four HD ones.
        EXPECT_EQ(frames[index].size(), 36);
        EXPECT_EQ(frames[index].mid(24), QByteArray("00000004") + (index < 4 ? "0001" : "0003"));
    }
    EXPECT_EQ(frames[3].mid(2, 22), "TBL_RDCWD300_Version  ");
    // On a multi-table model the plain version accessor returns the 300 table's value.
    EXPECT_EQ(printer->colorTableVersion(), "v300");
    EXPECT_EQ(printer->colorTableVersion300HD(), "v300HD");
    EXPECT_EQ(printer->colorTableVersion620(), "v620");
    EXPECT_EQ(printer->colorTableVersion610HD(), "v610HD");
    EXPECT_TRUE(log.contains("printer color table version 300HD: v300HD"));

    // The same printer then answers the checksum query in the same table order.
    EXPECT_EQ(query(false), (QList<QStringList>{{"c620", "c610", "c600", "c300", "c620HD", "c610HD",
                                                 "c600HD", "c300HD"}}));
    EXPECT_EQ(printer->colorTableChecksum620HD(), "c620HD");
    EXPECT_EQ(printer->colorTableChecksum600HD(), "c600HD");
    EXPECT_TRUE(log.contains("printer color table CHECKSUM 600HD: c600HD"));
}

TEST_F(ColorTableQuery, TimedOutRowIsStoredAsNullAndStillCounted) {
    makePrinter(QStringLiteral("MV26"));
    script->silence("TBL_RDCWD600_Version");
    // The silent table yields the string NULL in its place, so the list keeps one entry per table
    // and the completion still runs once.
    EXPECT_EQ(query(true), (QList<QStringList>{{"v610", "NULL", "v300"}}));
    EXPECT_EQ(printer->colorTableVersion600(), "NULL");
    EXPECT_EQ(printer->colorTableVersion(), "v300");
    EXPECT_TRUE(log.contains("printer color table version 600: NULL"));
}

TEST_F(ColorTableQuery, ProductOutsideTheFamilyIsNotAsked) {
    auto configuration = configurationOf(QStringLiteral("MV14"));
    // Replacing the product ID puts the printer outside the family that has color tables.
    configuration.identity.productId = 0x7777;
    makePrinter(configuration);
    // Neither query calls its completion at all.
    EXPECT_TRUE(query(true).isEmpty());
    EXPECT_TRUE(query(false).isEmpty());
    EXPECT_EQ(script->frameCount(), 0);
    EXPECT_EQ(printer->colorTableVersion(), std::nullopt);
}
