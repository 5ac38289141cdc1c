/*
 * Checks verifyArchiveRow, which reads each file of an archive row through a callback, digests it
 * and compares the result with the row's digest list. It also checks the shipped table behind
 * archiveRows() and archiveRowForProductID. The table-driven cases give each file's bytes, or no
 * bytes when the file cannot be read, and cut the digest list to a given length. Each case then
 * compares the verdict, the refused file and its fault, and every name and flag handed to the
 * record callback, which shows where verification stops.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "UsbIds.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"

using namespace firmware;

namespace {

// The test key that every expected digest in this file is made with.
const QByteArray kKey = "key";

// Returns no text for empty data, so a file that reads as empty can never match.
std::optional<QString> digestOf(const QByteArray& data) {
    return digestText(data, kKey);
}

// A row over files a, b, c with the digests of "A", "B", "C".
ArchiveRow threeFileRow() {
    // The dereferences hold values because "A", "B" and "C" are not empty.
    return ArchiveRow{
        "T", 1, {"a.fw", "b.cwd", "c.cwd"}, {*digestOf("A"), *digestOf("B"), *digestOf("C")}};
}

// One table row: the readable files, how far the digest list is cut, the expected refusal, and
// what the record callback must have been told.
struct ArchiveCase {
    const char* name;
    QMap<QString, QByteArray> files;  // missing names cannot be read
    qsizetype digestCount;            // how many of the row's digests are kept
    // No value means the row is expected to pass.
    std::optional<FileRefusal> refusal;
    // A name left out was never reported. For example, AMissingTableRefuses records a.fw as true
    // and b.cwd as false but never c.cwd, so checking stops at the first refused file.
    QMap<QString, bool> recorded;
};

class ArchiveCases : public ::testing::TestWithParam<ArchiveCase> {};

// DigestListOneShort reads all three files correctly, yet c.cwd has no digest at index 2 and is
// refused as a mismatch. EmptyFileNeverMatches fails because empty data gives no digest text.
const ArchiveCase kCases[] = {
    {"AllMatch",
     {{"a.fw", "A"}, {"b.cwd", "B"}, {"c.cwd", "C"}},
     3,
     std::nullopt,
     {{"a.fw", true}, {"b.cwd", true}, {"c.cwd", true}}},
    // An update short of one table would clear the printer's tables and
    // leave one empty: a missing file refuses as a damaged one does.
    {"AMissingTableRefuses",
     {{"a.fw", "A"}, {"c.cwd", "C"}},
     3,
     FileRefusal{"b.cwd", FileFault::unreadable},
     {{"a.fw", true}, {"b.cwd", false}}},
    {"AMissingFirmwareRefuses",
     {{"b.cwd", "B"}, {"c.cwd", "C"}},
     3,
     FileRefusal{"a.fw", FileFault::unreadable},
     {{"a.fw", false}}},
    {"NoFileRead", {}, 3, FileRefusal{"a.fw", FileFault::unreadable}, {{"a.fw", false}}},
    {"FirstMismatchStops",
     {{"a.fw", "A"}, {"b.cwd", "x"}, {"c.cwd", "C"}},
     3,
     FileRefusal{"b.cwd", FileFault::digestMismatch},
     {{"a.fw", true}, {"b.cwd", false}}},
    {"EmptyFileNeverMatches",
     {{"a.fw", ""}, {"b.cwd", "B"}},
     3,
     FileRefusal{"a.fw", FileFault::digestMismatch},
     {{"a.fw", false}}},
    {"DigestListOneShort",
     {{"a.fw", "A"}, {"b.cwd", "B"}, {"c.cwd", "C"}},
     2,
     FileRefusal{"c.cwd", FileFault::digestMismatch},
     {{"a.fw", true}, {"b.cwd", true}, {"c.cwd", false}}},
    {"NoDigestsAtAll",
     {{"a.fw", "A"}},
     0,
     FileRefusal{"a.fw", FileFault::digestMismatch},
     {{"a.fw", false}}},
};

}  // namespace

TEST_P(ArchiveCases, VerdictRefusalAndRecordedMatches) {
    const ArchiveCase& row = GetParam();
    ArchiveRow archive = threeFileRow();
    // mid(0, n) keeps the first n digests, so a count of 3 keeps the whole list.
    archive.digests = archive.digests.mid(0, row.digestCount);
    QMap<QString, bool> recorded;
    int reads = 0;
    const ArchiveCheck check = verifyArchiveRow(
        archive,
        [&](const QString& name) -> std::optional<QByteArray> {
            // Counts every read so that a passing row can be shown to read each file exactly once.
            ++reads;
            // A name absent from the case stands for a file that cannot be read. The verifier
            // reports it as unreadable.
            if (!row.files.contains(name)) {
                return std::nullopt;
            }
            return row.files.value(name);
        },
        digestOf, [&](const QString& name, bool matched) { recorded.insert(name, matched); });
    // passed() and refusal are checked separately, because an empty row fails without any refusal.
    EXPECT_EQ(check.passed(), !row.refusal);
    // ASSERT, not EXPECT, because the branch below dereferences both optionals.
    ASSERT_EQ(check.refusal.has_value(), row.refusal.has_value());
    if (row.refusal) {
        EXPECT_EQ(check.refusal->fileName, row.refusal->fileName);
        EXPECT_EQ(check.refusal->fault, row.refusal->fault);
    } else {
        // Each file read once, and the bytes handed out are the bytes checked.
        EXPECT_EQ(reads, 3);
        // check.files holds the bytes that were read, in file-name order.
        EXPECT_EQ(check.files, (QList<QByteArray>{"A", "B", "C"}));
    }
    // QMap equality demands the exact set of reported names with their flags, not just a subset.
    EXPECT_EQ(recorded, row.recorded);
}

INSTANTIATE_TEST_SUITE_P(FirmwareArchive, ArchiveCases, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// With no files there is nothing to refuse, but the row still does not pass. Passing therefore
// needs more than the lack of a refusal.
TEST(FirmwareArchive, AnEmptyRowDoesNotPass) {
    const ArchiveCheck check = verifyArchiveRow(
        ArchiveRow{"T", 1, {}, {}}, [](const QString&) { return QByteArray("A"); }, digestOf,
        [](const QString&, bool) {});
    EXPECT_FALSE(check.passed());
    EXPECT_FALSE(check.refusal);
}

// Each model's row is found by its USB product ID and lists the firmware file first. Its digest
// list runs parallel to its file names, one digest per name.
TEST(FirmwareArchive, SixRowsByProductIDWithParallelLists) {
    ASSERT_EQ(archiveRows().size(), 6U);
    const std::pair<std::uint16_t, const char*> models[] = {
        {usbids::kProductMV14, "MV14 01.61.fw"},   {usbids::kProductMV18, "MV18 01.30.fw"},
        {usbids::kProductMV18X, "MV18X 01.13.fw"}, {usbids::kProductMVKR5, "MV-KR5 02.06.fw"},
        {usbids::kProductMV26, "MV26 01.52.fw"},   {usbids::kProductMV28, "MV28 01.05.fw"},
    };
    for (const auto& [productID, firmwareFile] : models) {
        const ArchiveRow* row = archiveRowForProductID(productID);
        ASSERT_NE(row, nullptr) << firmwareFile;
        EXPECT_EQ(row->fileNames.first(), firmwareFile);
        EXPECT_EQ(row->digests.size(), row->fileNames.size());
        for (const QString& digest : row->digests) {
            EXPECT_EQ(digest.size(), kDigestTextLength);
            // Every digest text ends in "00", as digestText produces.
            EXPECT_TRUE(digest.endsWith("00"));
        }
    }
    // An ID that matches no row gives nullptr.
    EXPECT_EQ(archiveRowForProductID(0xBEEF), nullptr);
    // The MV28 row lists nine files: its firmware and eight others.
    EXPECT_EQ(archiveRowForProductID(usbids::kProductMV28)->fileNames.size(), 9);
}

TEST(FirmwareArchive, TheMV18XUsesTheMV18sColourTablesAndDigests) {
    const ArchiveRow* mv18 = archiveRowForProductID(usbids::kProductMV18);
    const ArchiveRow* mv18x = archiveRowForProductID(usbids::kProductMV18X);
    ASSERT_TRUE(mv18 && mv18x);
    EXPECT_EQ(mv18x->fileNames.mid(1), mv18->fileNames.mid(1));
    EXPECT_EQ(mv18x->digests.mid(1), mv18->digests.mid(1));
    // The two models share every file after the first, but their firmware digests differ.
    EXPECT_NE(mv18x->digests.first(), mv18->digests.first());
}
