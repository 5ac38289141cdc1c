#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

// The built-in table of the shipped update files: for each model its
// firmware file, then its colour-table files in upload order, each with the
// digest text it must have under the table's key.
namespace firmware {

struct ArchiveRow {
    QString model;
    std::uint16_t productID;
    // Entry 0 is the firmware file.
    QStringList fileNames;
    // Entry i vouches for file i.
    QStringList digests;
};

// The key the digests were made with: configuration that belongs to the
// digests, not a secret; a new key alone only makes every file fail.
QByteArray digestKey();

// Every model's row, whatever product IDs the device layer admits.
std::span<const ArchiveRow> archiveRows();
// The row for a product ID; null when the ID has none.
const ArchiveRow* archiveRowForProductID(std::uint16_t productID);

// The colour-table files of a row's file list: all but the firmware file,
// or none when the list holds fewer than three names.
QStringList colorTableNames(const QStringList& fileNames);

// "MV14 01.61.fw" → {"MV14 01.61", "fw"}: split at the last point, as the
// resource folder is asked for a file; no point gives an empty extension.
std::pair<QString, QString> splitResourceName(const QString& fileName);

using ReadFile = std::function<std::optional<QByteArray>(const QString& fileName)>;
using DigestOf = std::function<std::optional<QString>(const QByteArray& data)>;
using RecordMatch = std::function<void(const QString& fileName, bool matched)>;

// Why a file of a row cannot be used.
enum class FileFault {
    unreadable,      // missing, or could not be read
    digestMismatch,  // its digest differs, or the row holds none for it
    notSRecords,     // a firmware file that breaks the S-record rules
};

struct FileRefusal {
    QString fileName;
    FileFault fault;
};

// A row's files as one check read them: the bytes an update sends are these,
// never a second reading of the folder.
struct ArchiveCheck {
    // Entry i is file i's bytes; every file of the row when the check passed.
    QList<QByteArray> files;
    // The first file that failed; none when all passed or the row is empty.
    std::optional<FileRefusal> refusal;

    bool passed() const { return !refusal && !files.isEmpty(); }
};

// The check of a row's files, in order, each read once: a file that cannot
// be read, a mismatch, or a file without an expected digest ends the check
// with its refusal, recorded as not matched. Passes only when every file of
// the row was read and matched, so an update never starts short of a table.
ArchiveCheck verifyArchiveRow(const ArchiveRow& row, const ReadFile& read, const DigestOf& digest,
                              const RecordMatch& record);

// What a user reads about a refused file, in English (a localisation key
// with "%@" for the file name).
QString refusalText(FileFault fault);

}  // namespace firmware
