/*
 * Checks the files shipped in the bundle's resource directory against the archive table. For each
 * file, the generator's output, the table's digest and the shipped bytes must agree. Each model's
 * files must pass verifyArchiveRow, and its firmware must be a valid S-record file with the
 * expected header, size range and final record. Colour tables must start with their own name.
 * Flipping one bit in any single file must fail that model's check.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "UpdateFiles.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"
#include "firmware/SRecordCheck.h"
#include "platform/foundation/Bundle.h"

using namespace firmware;

namespace {

// Reads a file from the bundle's resource directory, giving no value when it cannot be opened.
std::optional<QByteArray> shippedFile(const QString& fileName) {
    QFile file(QDir(platform::Bundle::main().resourcePath()).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Digests with the shipped key, unlike the test key used in the archive tests.
std::optional<QString> tableDigest(const QByteArray& data) {
    return digestText(data, digestKey());
}

bool checkRow(const ArchiveRow& row, const ReadFile& read) {
    // The record callback is not needed here and ignores what it is told.
    return verifyArchiveRow(row, read, tableDigest, [](const QString&, bool) {}).passed();
}

}  // namespace

// The table's digests are the digests of what the generator makes now, and
// the shipped files are those bytes: no change to either slips through.
TEST(ShippedFiles, TheGeneratorStillMakesTheFilesTheTableVouchesFor) {
    for (const ArchiveRow& row : archiveRows()) {
        for (qsizetype index = 0; index < row.fileNames.size(); ++index) {
            const QString& name = row.fileNames[index];
            const QByteArray made = updatefiles::updateFile(name);
            EXPECT_EQ(tableDigest(made).value_or(QString()), row.digests.value(index))
                << name.toStdString();
            // Comparing the optional with the generated bytes also fails when the shipped file is
            // absent.
            EXPECT_EQ(shippedFile(name), made) << name.toStdString();
        }
    }
}

TEST(ShippedFiles, EveryModelsFilesPassAndFirmwareIsAValidSRecordFile) {
    QSet<QString> distinctTables;
    for (const ArchiveRow& row : archiveRows()) {
        EXPECT_TRUE(checkRow(row, shippedFile)) << row.model.toStdString();
        const auto firmware = shippedFile(row.fileNames.first());
        ASSERT_TRUE(firmware);
        EXPECT_TRUE(verifySRecData(*firmware)) << row.model.toStdString();
        for (const QString& table : colorTableNames(row.fileNames)) {
            distinctTables.insert(table);
        }
    }
    // A set counts shared tables once, as the MV18 and MV18X share theirs.
    EXPECT_EQ(distinctTables.size(), 17);
}

TEST(ShippedFiles, FirmwareCarriesItsModelAndVersionInItsHeader) {
    for (const ArchiveRow& row : archiveRows()) {
        const QString name = row.fileNames.first();
        const QByteArray file = *shippedFile(name);
        // The header is the first record, up to its CR LF.
        const QByteArray header = file.left(file.indexOf("\r\n"));
        ASSERT_TRUE(header.startsWith("S0"));
        // Count, two address bytes, the text, the checksum.
        const QByteArray text = QByteArray::fromHex(header.mid(8, header.size() - 10));
        EXPECT_EQ(text, splitResourceName(name).first.toUtf8());
        const qsizetype records = file.count("\r\n");
        // Leaves out the header and the final record, and counts 32 data bytes for each record
        // that remains.
        EXPECT_GE((records - 2) * 32, 128 * 1024) << name.toStdString();
        EXPECT_LE((records - 2) * 32, 2 * 1024 * 1024) << name.toStdString();
        EXPECT_TRUE(file.endsWith("S70500000000FA\r\n")) << name.toStdString();
    }
}

TEST(ShippedFiles, ColourTablesStartWithTheirName) {
    for (const ArchiveRow& row : archiveRows()) {
        for (const QString& table : colorTableNames(row.fileNames)) {
            const QByteArray file = *shippedFile(table);
            const QByteArray name = splitResourceName(table).first.toUtf8();
            // A table starts with its base name followed by a zero byte.
            EXPECT_TRUE(file.startsWith(name + QByteArray(1, '\0'))) << table.toStdString();
            EXPECT_GE(file.size(), 10 * 1024);
            EXPECT_LT(file.size(), 100 * 1024);
        }
    }
}

TEST(ShippedFiles, OneFlippedByteInAnyFileFailsItsModelsCheck) {
    for (const ArchiveRow& row : archiveRows()) {
        for (const QString& flipped : row.fileNames) {
            // Each read gives a fresh copy, so only the file named by flipped is altered.
            const auto read = [&](const QString& name) -> std::optional<QByteArray> {
                auto data = shippedFile(name);
                if (data && name == flipped) {
                    (*data)[data->size() / 2] = char((*data)[data->size() / 2] ^ 0x01);
                }
                return data;
            };
            EXPECT_FALSE(checkRow(row, read)) << flipped.toStdString();
        }
    }
}
