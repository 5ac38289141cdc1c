/*
 * Holds the table of shipped update files for each printer model, keyed by USB product ID, with
 * the keyed digest expected for each file, and checks files against it. verifyArchiveRow reads a
 * row's files in order through the caller's reader and digests each with the caller's function. It
 * reports each outcome to record and stops at the first file that cannot be read or does not
 * match, returning the contents accepted so far with the refusal. In each row the firmware file
 * comes first and the colour tables follow. refusalText gives the user text for each fault.
 */
#include "firmware/FirmwareArchive.h"

#include <vector>

#include "UsbIds.h"
#include "firmware/KeyedDigest.h"

namespace firmware {
namespace {

// Written by tools/make-update-files, which makes the shipped files; the
// digests hold only for these files and this key together.
constexpr char kDigestKey[] = "TrQynsxjVzdkoop";

// Built once on the first call, as a function-local static that lives to program exit, so the
// pointers and spans handed out stay valid. Digests line up with fileNames by position.
const std::vector<ArchiveRow>& rows() {
    static const std::vector<ArchiveRow> table = {
        {"MV14",
         usbids::kProductMV14,
         {"MV14 01.61.fw", "MV14_300_0161.cwd", "MV14_600_0161.cwd"},
         {
             "39d4ceb973af54ab999aa47b83fd9a4d8c648fbe81332c2323bb082d56168bb500",
             "89dc015bc0677a607a634dba1d36ebf55cae896d307421bc48403389e29d341200",
             "0cad8c1910700f9bdbe505f7134448bed3db928b5c23721db0145d032d92b92c00",
         }},
        {"MV18",
         usbids::kProductMV18,
         {"MV18 01.30.fw", "MV18_300_0130.cwd", "MV18_600_0130.cwd"},
         {
             "0fb40207dcf9d1720ff59cd5d3d10f82d4b6253db55b19e88299e1f9792fc60600",
             "5844c24684f26b03edc39751fa339bb09c85c71df0a6eb1ac6e81b124783a7dc00",
             "ad8c8cc8f98f436cf46679c66e005915efe5ea6e345591620702ca6cc5cacd7800",
         }},
        // The MV18X prints with the MV18's colour tables.
        {"MV18X",
         usbids::kProductMV18X,
         {"MV18X 01.13.fw", "MV18_300_0130.cwd", "MV18_600_0130.cwd"},
         {
             "eae1c99489cbb21587f48635e6ccd401d9f49b2adac0f496b3b8a94662026ebb00",
             "5844c24684f26b03edc39751fa339bb09c85c71df0a6eb1ac6e81b124783a7dc00",
             "ad8c8cc8f98f436cf46679c66e005915efe5ea6e345591620702ca6cc5cacd7800",
         }},
        {"MV-KR5",
         usbids::kProductMVKR5,
         {"MV-KR5 02.06.fw", "MV-KR5_300_0201.cwd", "MV-KR5_600_0100.cwd"},
         {
             "0f20926ceb33d92b21e36dad9ccf6cb3e81f52b93e590ff4fcaf56992455776f00",
             "ec94e73a3fde93157830765022d040f0710b90a9ac17393608eeed80a0fb6eae00",
             "f73de4bded140fc2b2d1115f7880e733045cec034c2ec020e17b72c273101cf700",
         }},
        {"MV26",
         usbids::kProductMV26,
         {"MV26 01.52.fw", "MV26_300_0111.cwd", "MV26_600_0111.cwd", "MV26_610_0111.cwd"},
         {
             "d2d5bdce8560f7da13a71ba90027f9c9723eb47de6014d354dc6ccb672bef29b00",
             "aa6d7be620cdf20371d96b3bd8dcb0c9e375492fc158d4340ab5fe42c0909afa00",
             "cb105ace6d7ee67967b8031f1373e71a5631ca79ed59504067c1a389aa1a9fd400",
             "aacb808d6bb890604c4894a68a515c507bd35d933eafc888f91a730a607cc5df00",
         }},
        {"MV28",
         usbids::kProductMV28,
         {"MV28 01.05.fw", "MV28_SD_300_0101.cwd", "MV28_PP_300_0101.cwd", "MV28_SD_600_0101.cwd",
          "MV28_PP_600_0101.cwd", "MV28_SD_610_0101.cwd", "MV28_PP_610_0101.cwd",
          "MV28_SD_620_0101.cwd", "MV28_PP_620_0101.cwd"},
         {
             "0f5bdf4e7f81b3554224e031ab156dd087ebee354b03dc1597223012b3d77ebe00",
             "74cbe1b5b9cdc19b32420a469fa6c7a8943d2d6920005bb1bafe001b89ca0c0900",
             "41fbb9f7a891e40b81144f01e0f3df02699f54d9da5535298178d605a40a120c00",
             "a7e2ef2c527cc940702e7bc1623469d4820826c29d4ab5ae98ccd2df6bf3467f00",
             "5009920d11e982af7534a905826d84207e92f610f6c20cfaec6acc68cdffc93200",
             "41300b7da8438f55eb4f94012534afbf1e676788434b7134121b6a0e7abd420700",
             "b2635ed478198fa99a3f269c9a6e1dedbb991262a7981e8e304aa370a124480600",
             "6eede372823641df08cbcf81ea86fc3f20e2c229e9221140098381e621f3b59700",
             "bda7235295d34c85f2b9b2dee75f39b55309f96c1d2c031cd1d00220c278969300",
         }},
    };
    return table;
}

}  // namespace

// Each call builds a new QByteArray holding its own copy of the key.
QByteArray digestKey() {
    return QByteArray(kDigestKey);
}

// The span views the static table without copying it.
std::span<const ArchiveRow> archiveRows() {
    return rows();
}

// A linear search in table order: the first row with the ID wins, and an unknown ID gives nullptr.
const ArchiveRow* archiveRowForProductID(std::uint16_t productID) {
    for (const ArchiveRow& row : rows()) {
        if (row.productID == productID) {
            return &row;
        }
    }
    return nullptr;
}

// Drops the firmware name at the front and keeps the rest. Fewer than three names gives an empty
// list: two names yield nothing rather than one table, while the MV14 row's three yield its two
// .cwd files.
QStringList colorTableNames(const QStringList& fileNames) {
    if (fileNames.size() < 3) {
        return {};
    }
    return fileNames.mid(1);
}

// Splits at the last dot: "MV14 01.61.fw" gives "MV14 01.61" and "fw". A name without a dot comes
// back whole with an empty extension.
std::pair<QString, QString> splitResourceName(const QString& fileName) {
    const qsizetype point = fileName.lastIndexOf(QLatin1Char('.'));
    if (point < 0) {
        return {fileName, QString()};
    }
    return {fileName.left(point), fileName.mid(point + 1)};
}

ArchiveCheck verifyArchiveRow(const ArchiveRow& row, const ReadFile& read, const DigestOf& digest,
                              const RecordMatch& record) {
    ArchiveCheck check;
    // Files are checked in row order, so a fault in the firmware file is reported before any
    // colour table's.
    for (qsizetype index = 0; index < row.fileNames.size(); ++index) {
        const QString& fileName = row.fileNames[index];
        const auto data = read(fileName);
        if (!data) {
            record(fileName, false);
            check.refusal = FileRefusal{fileName, FileFault::unreadable};
            return check;
        }
        // A digest function that answers nothing yields an empty text, which never counts as a
        // match.
        const QString computed = digest(*data).value_or(QString());
        // A file beyond the row's digests has nothing to match and is refused as a mismatch.
        const bool matched = index < row.digests.size() && !computed.isEmpty() &&
                             digestTextsMatch(row.digests[index], computed);
        // record hears of every file up to and including the first failure, matched or not.
        record(fileName, matched);
        if (!matched) {
            check.refusal = FileRefusal{fileName, FileFault::digestMismatch};
            return check;
        }
        // Only matched contents are kept; on a refusal, check.files holds the files before the
        // refused one.
        check.files.append(*data);
    }
    return check;
}

// English texts with %@ where the file name goes; notSRecords is never produced in this file.
QString refusalText(FileFault fault) {
    switch (fault) {
        case FileFault::unreadable:
            return QStringLiteral("The update file %@ is missing or cannot be read.");
        case FileFault::digestMismatch:
            return QStringLiteral(
                "The update file %@ is not the one this application shipped with.");
        case FileFault::notSRecords:
            return QStringLiteral("The firmware file %@ is not a valid S-record file.");
    }
    // A value outside the listed faults gives an empty text.
    return {};
}

}  // namespace firmware
