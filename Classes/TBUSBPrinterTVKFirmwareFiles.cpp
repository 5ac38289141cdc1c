// The update files: the archive check against the built-in digests, the
// model's file list and versions, the firmware image ready for upload, the
// S-record check, padding, the colour-table files and the byte-sum checksum.

#include <QFile>
#include <QUrl>

#include "Classes/ResourceFiles.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "firmware/ByteSums.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"
#include "firmware/Padding.h"
#include "firmware/SRecordCheck.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/InformationValues.h"
#include "support/BoundedRead.h"

namespace {

const QString kNewFirmwareVersionKey = QStringLiteral("newFirmwareVersion");

// A file larger than any update file is none to check.
std::optional<QByteArray> fileData(const QString& path) {
    // A file that cannot be opened gives nullopt, which the S-record checks below turn into an
    // empty buffer to judge.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Any outcome but a complete read, a file beyond kLargestUpdateFileBytes included, gives
    // nullopt rather than a partial buffer.
    BoundedRead read = readAtMost(file, kLargestUpdateFileBytes);
    if (read.outcome != BoundedRead::Outcome::read) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

}  // namespace

// ---- The archive check ----

namespace {

// The check works from the product ID's archive row. An unknown product returns a default
// ArchiveCheck without touching the store. Otherwise the row's file names and digests are stored
// first, and each file's match result is stored under that file's own name.
firmware::ArchiveCheck archiveCheck(TBUSBPrinterTVK& printer) {
    platform::NSLog(QStringLiteral("-[TBUSBPrinterTVK verifyFirmwareArchive]"));
    platform::NSLog(
        QString::asprintf("switching on productID 0x%x", unsigned(printer.productID())));
    const firmware::ArchiveRow* row = firmware::archiveRowForProductID(printer.productID());
    if (!row) {
        return {};
    }
    // This runs before verification, so firmwareFilenames already answers while the files are
    // checked and after a failed check.
    printer.setFilenames(row->fileNames);
    const auto store = printer.deviceInfoDict();
    store->setObjectForKey(row->digests, DeviceInfoKey::firmwareFileHash);
    return firmware::verifyArchiveRow(
        *row, resourceFileData,
        [&printer](const QByteArray& data) { return printer.verifyBlob(data); },
        [&store](const QString& fileName, bool matched) {
            store->setObjectForKey(matched, fileName);
        });
}

// For an unreadable file that is oversized, the text gives its size: "%@" is replaced by the name
// first, then "%1" by the byte count. Every other fault uses the fault's generic text with the
// name.
QString refusalFor(const firmware::FileRefusal& refusal) {
    if (refusal.fault == firmware::FileFault::unreadable) {
        if (const auto size = oversizedResourceFile(refusal.fileName)) {
            return platform::localized(
                       QStringLiteral("The update file %@ is %1 bytes, larger than any "
                                      "update file; it was not read."))
                .replace(QStringLiteral("%@"), refusal.fileName)
                .arg(*size);
        }
    }
    return platform::localized(firmware::refusalText(refusal.fault))
        .replace(QStringLiteral("%@"), refusal.fileName);
}

}  // namespace

// This has the same side effects as the update's own check: the file names, digests and per-file
// match flags are stored.
bool TBUSBPrinterTVK::verifyFirmwareArchive() {
    return archiveCheck(*this).passed();
}

// The first call reads, checks and keeps the files. Later calls return the kept copy unchanged. A
// failed check keeps nothing, so the next call checks again.
TBUSBPrinterTVK::CheckedUpdateFiles TBUSBPrinterTVK::checkedUpdateFiles() {
    // A file changed while the printer restarts is never sent: the update
    // goes on with the bytes its first check read.
    const std::shared_ptr<PrinterUpdate> update = printerUpdate();
    if (auto kept = update->files()) {
        return {std::move(kept), QString()};
    }
    const firmware::ArchiveCheck check = archiveCheck(*this);
    if (!check.passed()) {
        return {std::nullopt, check.refusal ? refusalFor(*check.refusal) : QString()};
    }
    const QStringList names = firmwareFilenames().value_or(QStringList());
    // The first checked file is the firmware image and must be valid S-records. Files 1 onward are
    // the colour tables, paired in order with colorTableNames; for names [image, A, B], the tables
    // are files[1] and files[2].
    if (!verifyMotorolaSFile(check.files.first())) {
        platform::NSLog(QStringLiteral("Bad firmware file! Verification failed!"));
        return {std::nullopt,
                refusalFor(firmware::FileRefusal{names.first(), firmware::FileFault::notSRecords})};
    }
    // Only the image is padded; the table bytes go out as they were checked.
    UpdateBundle files{paddedData(check.files.first()), {}};
    const QStringList tableNames = firmware::colorTableNames(names);
    for (qsizetype index = 0; index < tableNames.size(); ++index) {
        files.colorTables.append({tableNames[index], check.files[index + 1]});
    }
    update->keepFiles(files);
    return {files, QString()};
}

// Empty data gives nullopt, so a missing file never yields a digest to match.
std::optional<QString> TBUSBPrinterTVK::verifyBlob(const QByteArray& data) {
    if (data.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray key = firmware::digestKey();
    platform::NSLog(QStringLiteral("keyed on %1").arg(QString::fromUtf8(key)));
    return firmware::digestText(data, key);
}

QString TBUSBPrinterTVK::asciiHexForData(const QByteArray& data) {
    return firmware::asciiHexForData(data);
}

// ---- The file list and versions ----

void TBUSBPrinterTVK::setFilenames(const QStringList& fileNames) {
    // Stored at once, so the caller's next step (the firmware image of an
    // update command) finds it; observers still hear of it on the main queue.
    deviceInfoDict()->setObjectForKey(fileNames, DeviceInfoKey::firmwareFilenames);
    platform::DispatchQueue::main()->async([self = selfPointer()] {
        self->willChangeValueForKey(kNewFirmwareVersionKey);
        self->didChangeValueForKey(kNewFirmwareVersionKey);
    });
}

std::optional<QStringList> TBUSBPrinterTVK::firmwareFilenames() const {
    const QVariant list = deviceInfoDict()->objectForKey(DeviceInfoKey::firmwareFilenames);
    if (!list.isValid()) {
        return std::nullopt;
    }
    return list.toStringList();
}

// When no file list is stored yet, the archive check runs once to store it. The version is the
// first part of the first file's name, which is the firmware image.
std::optional<QString> TBUSBPrinterTVK::newFirmwareVersion() {
    auto fileNames = firmwareFilenames();
    if (!fileNames) {
        verifyFirmwareArchive();
        fileNames = firmwareFilenames();
    }
    if (!fileNames || fileNames->isEmpty()) {
        return std::nullopt;
    }
    return firmware::splitResourceName(fileNames->first()).first;
}

double TBUSBPrinterTVK::availableFirmwareVersion() {
    return protocol::firmwareVersionNumber(newFirmwareVersion());
}

bool TBUSBPrinterTVK::firmwareUpdateNeeded() {
    // In hundredths: the versions are decimal words read as doubles.
    const qint64 installed = qRound64(installedFirmwareVersion() * 100);
    const qint64 shipped = qRound64(availableFirmwareVersion() * 100);
    const bool olderAllowed =
        platform::UserDefaults::standard().boolForKey(kInstallOlderFirmwareVersionKey);
    return !firmwareVersion() || shipped == 0 || installed < shipped ||
           (olderAllowed && installed != shipped);
}

// ---- The firmware image ----

std::optional<QByteArray> TBUSBPrinterTVK::firmwareBlob() {
    // Unlike checkedUpdateFiles, this reads the image file anew on each call and keeps nothing.
    const auto fileNames = firmwareFilenames();
    std::optional<QByteArray> data;
    if (fileNames && !fileNames->isEmpty()) {
        data = resourceFileData(fileNames->first());
    }
    // Missing data is checked as an empty buffer. Data failing the S-record check is dropped, so
    // only a checked image is padded and returned.
    if (!verifyMotorolaSFile(data.value_or(QByteArray()))) {
        platform::NSLog(QStringLiteral("Bad firmware file! Verification failed!"));
        data.reset();
    }
    if (!data) {
        return std::nullopt;
    }
    return paddedData(*data);
}

// The bytes stored under the key are padded as they are. A key with no data gives the padding of
// an empty buffer.
QByteArray TBUSBPrinterTVK::firmwareBlobForKey(const QString& key) {
    return paddedData(deviceInfoDict()->objectForKey(key).toByteArray());
}

// ---- S-records ----

bool TBUSBPrinterTVK::verifyMotorolaSFile(const QByteArray& data) {
    return verifySRecData(data);
}

// A URL that is not a local file is judged as empty data, and never fetched.
bool TBUSBPrinterTVK::verifyMotorolaSFile(const QUrl& fileURL) {
    if (!fileURL.isLocalFile()) {
        return verifySRecData(QByteArray());
    }
    return verifySRecData(fileData(fileURL.toLocalFile()).value_or(QByteArray()));
}

bool TBUSBPrinterTVK::verifyMotorolaSFile(const QString& path) {
    return verifySRecData(fileData(path).value_or(QByteArray()));
}

bool TBUSBPrinterTVK::verifySRecData(const QByteArray& data) {
    return firmware::verifySRecData(data);
}

// ---- Padding, colour tables, checksum ----

QByteArray TBUSBPrinterTVK::paddedData(const QByteArray& data) {
    // The log line appears only when padding changed the length.
    QByteArray padded = firmware::paddedData(data);
    if (padded.size() != data.size()) {
        platform::NSLog(QString::asprintf("padding data of length %u to length %u",
                                          unsigned(data.size()), unsigned(padded.size())));
    }
    return padded;
}

// This returns the file's bytes as read, or nullopt, which is logged as length 0.
std::optional<QByteArray> TBUSBPrinterTVK::paddedColorDataForVersion(const QString& fileName) {
    const auto data = resourceFileData(fileName);
    platform::NSLog(QStringLiteral("got data of length %1 for file at path %2")
                        .arg(data ? data->size() : 0)
                        .arg(fileName));
    return data;
}

QStringList TBUSBPrinterTVK::colorTableNames() const {
    return firmware::colorTableNames(firmwareFilenames().value_or(QStringList()));
}

// The complements and the 16-bit value are only logged; the returned checksum is what
// ByteSums::checksum computes.
std::uint16_t TBUSBPrinterTVK::checksumForData(const QByteArray& data) {
    const firmware::ByteSums sums = firmware::byteSums(data);
    platform::NSLog(QString::asprintf("ucount = %u;scount = %d", sums.unsignedSum, sums.signedSum));
    const std::uint32_t unsignedComplement = ~sums.unsignedSum;
    const auto signedComplement =
        static_cast<std::int32_t>(~static_cast<std::uint32_t>(sums.signedSum));
    platform::NSLog(
        QString::asprintf("u16count = %u;s16count = %d", unsignedComplement, signedComplement));
    const auto signed16 = static_cast<std::int16_t>(signedComplement & 0xFFFF);
    platform::NSLog(QString::asprintf("u16count ~= %.4x;s16count ~= %.4x",
                                      unsigned(unsignedComplement & 0xFFFFu),
                                      static_cast<unsigned>(static_cast<std::int32_t>(signed16))));
    return sums.checksum();
}
