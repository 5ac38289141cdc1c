#include "cli/ReportArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct ArchiveFree {
    void operator()(archive* written) const { archive_write_free(written); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

QString archiveError(archive* written) {
    const char* text = archive_error_string(written);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("the archive cannot be written");
}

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
        if (archive_write_header(written, entry.get()) != ARCHIVE_OK ||
            archive_write_data(written, file.content.constData(),
                               static_cast<size_t>(file.content.size())) != file.content.size()) {
            return archiveError(written);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> writeTarGz(const QString& filePath, const QString& folderName,
                                  const std::vector<ArchiveEntry>& entries) {
    const QByteArray encodedPath = QFile::encodeName(filePath);
    const int descriptor =
        ::open(encodedPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // Also when the file was there before, with wider permissions.
    ::fchmod(descriptor, 0600);
    const std::unique_ptr<archive, ArchiveFree> written(archive_write_new());
    std::optional<QString> failed;
    // User and group names stay out: the restricted pax format writes none
    // that the entries do not set.
    if (archive_write_add_filter_gzip(written.get()) != ARCHIVE_OK ||
        archive_write_set_format_pax_restricted(written.get()) != ARCHIVE_OK ||
        archive_write_open_fd(written.get(), descriptor) != ARCHIVE_OK) {
        failed = archiveError(written.get());
    } else {
        failed = writeEntries(written.get(), folderName, entries);
        if (archive_write_close(written.get()) != ARCHIVE_OK && !failed) {
            failed = archiveError(written.get());
        }
    }
    if (::close(descriptor) != 0 && !failed) {
        failed = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (failed) {
        ::unlink(encodedPath.constData());
    }
    return failed;
}
