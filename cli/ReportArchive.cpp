/*
 * Writes a gzip-compressed restricted-pax tar archive with libarchive and puts it in place of the
 * target in one rename. writeTarGz refuses a target that exists and is not a regular file, and
 * creates a scratch file beside the target with mkostemp. writeArchive streams the entries into
 * that descriptor through writeEntries; the file is then synced, closed and renamed over the
 * target. The first failing step gives the returned message, and later failures do not overwrite
 * it. Any failure unlinks the scratch file. The libarchive objects are held by unique_ptr with
 * custom deleters, so every early return frees them.
 */
#include "cli/ReportArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/foundation/Bundle.h"

namespace {

// Deleter for the writer. writeArchive still closes the writer itself so that a failure when
// closing can be reported.
struct ArchiveFree {
    void operator()(archive* written) const { archive_write_free(written); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// libarchive's last message for this writer, with a fixed fallback when it has set none.
QString archiveError(archive* written) {
    const char* text = archive_error_string(written);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive cannot be written");
}

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Every entry is a regular file with mode 0600, at folderName/path, with the same mtime: the
// moment of writing. The loop stops at the first entry that fails, and later entries are not
// written.
std::optional<QString> writeEntries(archive* written, const QString& folderName,
                                    const std::vector<ArchiveEntry>& entries) {
    const time_t now = static_cast<time_t>(QDateTime::currentSecsSinceEpoch());
    for (const ArchiveEntry& file : entries) {
        const std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(),
                                        (folderName + QLatin1Char('/') + file.path).toUtf8());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0600);
        archive_entry_set_size(entry.get(), file.content.size());
        archive_entry_set_mtime(entry.get(), now, 0);
        // archive_write_data returns the number of bytes written; anything short of the whole
        // content counts as a failure.
        if (archive_write_header(written, entry.get()) != ARCHIVE_OK ||
            archive_write_data(written, file.content.constData(),
                               static_cast<size_t>(file.content.size())) != file.content.size()) {
            return archiveError(written);
        }
    }
    return std::nullopt;
}

// The descriptor stays open here; writeTarGz syncs and closes it.
std::optional<QString> writeArchive(int descriptor, const QString& folderName,
                                    const std::vector<ArchiveEntry>& entries) {
    const std::unique_ptr<archive, ArchiveFree> written(archive_write_new());
    // User and group names stay out: the restricted pax format writes none
    // that the entries do not set.
    if (archive_write_add_filter_gzip(written.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(written.get()) != ARCHIVE_OK ||
        archive_write_open_fd(written.get(), descriptor) != ARCHIVE_OK) {
        return archiveError(written.get());
    }
    std::optional<QString> failed = writeEntries(written.get(), folderName, entries);
    // Close is attempted even after an entry failed, since it writes the compressed stream's tail.
    // An earlier failure keeps its own message.
    if (archive_write_close(written.get()) != ARCHIVE_OK && !failed) {
        failed = archiveError(written.get());
    }
    return failed;
}

}  // namespace

std::optional<QString> writeTarGz(const QString& filePath, const QString& folderName,
                                  const std::vector<ArchiveEntry>& entries) {
    const QByteArray target = QFile::encodeName(filePath);
    // A device, a pipe, a folder or a link is left exactly as it is: the
    // report only ever replaces a file.
    struct stat existing {};
    // lstat sees a symbolic link as a link instead of following it. A target that does not exist
    // passes this check.
    if (::lstat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        return platform::localized(
            QStringLiteral("it exists and is not a regular file; it was left as it is"));
    }
    // As an editor saves: a new file of the user's alone beside the target,
    // renamed over it once whole, so a failure leaves the old target as it was.
    const QFileInfo info(filePath);
    // A hidden ".<name>.XXXXXX" in the target's folder keeps the rename on the same filesystem.
    // mkostemp fills in the Xs in place and creates the file with mode 0600, which is why scratch
    // is not const and its final name is what is renamed or unlinked.
    QByteArray scratch = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));
    const int descriptor = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return systemError();
    }
    std::optional<QString> failed = writeArchive(descriptor, folderName, entries);
    // Syncs before the rename, so the file that takes the target's name has its data on disk.
    if (!failed && ::fsync(descriptor) != 0) {
        failed = systemError();
    }
    if (::close(descriptor) != 0 && !failed) {
        failed = systemError();
    }
    if (!failed && ::rename(scratch.constData(), target.constData()) != 0) {
        failed = systemError();
    }
    if (failed) {
        ::unlink(scratch.constData());
    }
    return failed;
}
