/*
 * Keeps update endings in a side file, one compact JSON object per line, and takes an flock lock
 * on every open: exclusive to append or rewrite, shared to read. keepPendingEnding appends one
 * line and syncs it. pendingEndings parses what is there. writePendingEndings hands every parsed
 * ending to a caller's writer and empties the file only when that writer succeeds and something
 * was read. A line that does not parse, has no numeric id or names no known result is skipped, so
 * a torn last line is ignored and the rest still count.
 */
#include "history/PendingEndings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/foundation/SystemLog.h"

namespace history {
namespace {

// Far more than the endings of every printer a program could have left.
constexpr off_t kLargestFile = 1 << 20;

// The open file, locked; closed (and so unlocked) when it goes.
class LockedFile {
  public:
    LockedFile(const QString& path, int flags, int operation) {
        // O_NOFOLLOW refuses a symbolic link at the path, O_CLOEXEC keeps the descriptor from
        // child programs, and 0600 limits a created file to its owner; flock waits for the lock,
        // since LOCK_NB is not passed.
        _fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (_fd >= 0 && ::flock(_fd, operation) != 0) {
            ::close(_fd);
            _fd = -1;
        }
    }
    ~LockedFile() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int fd() const { return _fd; }

    QByteArray contents() const {
        struct stat status {};
        // A missing, non-regular or oversized file reads as empty, which endingsIn turns into no
        // endings.
        if (_fd < 0 || ::fstat(_fd, &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size > kLargestFile) {
            return {};
        }
        QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
        const ssize_t read = ::pread(_fd, bytes.data(), size_t(bytes.size()), 0);
        // A failed read returns -1, and that gives an empty array instead of a negative size.
        bytes.truncate(read > 0 ? qsizetype(read) : 0);
        return bytes;
    }

  private:
    int _fd = -1;
};

QByteArray lineOf(const PendingEnding& ending) {
    const QJsonObject object{
        {"id", QString::number(ending.id)},
        {"deviceKey", ending.deviceKey},
        {"started", ending.started},
        {"result", resultName(ending.end.result)},
        {"message", ending.end.message},
        {"firmwareAfter", ending.end.firmwareAfter},
        {"colorTablesAfter", ending.end.colorTablesAfter},
        {"ended", ending.ended},
    };
    // The trailing newline keeps each ending on its own line, where endingsIn splits them.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<PendingEnding> endingOf(const QByteArray& line) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    bool numbered = false;
    PendingEnding ending;
    ending.id = object.value(QLatin1String("id")).toString().toLongLong(&numbered);
    const std::optional<Result> known =
        resultNamed(object.value(QLatin1String("result")).toString());
    // Only the id and the result must be valid; any other missing field reads as an empty string.
    if (!numbered || !known) {
        return std::nullopt;
    }
    ending.deviceKey = object.value(QLatin1String("deviceKey")).toString();
    ending.started = object.value(QLatin1String("started")).toString();
    ending.end = {*known, object.value(QLatin1String("message")).toString(),
                  object.value(QLatin1String("firmwareAfter")).toString(),
                  object.value(QLatin1String("colorTablesAfter")).toString()};
    ending.ended = object.value(QLatin1String("ended")).toString();
    return ending;
}

std::vector<PendingEnding> endingsIn(const QByteArray& contents) {
    std::vector<PendingEnding> endings;
    // The piece after the final newline is empty; it fails to parse and is skipped.
    for (const QByteArray& line : contents.split('\n')) {
        if (const auto ending = endingOf(line)) {
            endings.push_back(*ending);
        }
    }
    return endings;
}

}  // namespace

QString pendingEndingsPath(const QString& historyPath) {
    return historyPath + QStringLiteral(".endings");
}

bool keepPendingEnding(const QString& path, const PendingEnding& ending) {
    const LockedFile file(path, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
    if (file.fd() < 0) {
        platform::NSLog(QStringLiteral("The update's ending cannot be kept in %1 (%2).")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    const QByteArray line = lineOf(ending);
    // A short write counts as a failure, and the fsync means the line survives a crash before true
    // is returned.
    const bool kept = ::write(file.fd(), line.constData(), size_t(line.size())) == line.size() &&
                      ::fsync(file.fd()) == 0;
    if (!kept) {
        platform::NSLog(QStringLiteral("The update's ending cannot be kept in %1 (%2).")
                            .arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    return kept;
}

bool anyPendingEnding(const QString& path) {
    struct stat status {};
    // Checked without the lock, only to judge whether reading is worth it; a missing or zero-size
    // file means nothing is kept.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_size > 0;
}

std::vector<PendingEnding> pendingEndings(const QString& path) {
    // When the file is missing the open fails, contents() is empty and no endings are returned.
    const LockedFile file(path, O_RDONLY, LOCK_SH);
    return endingsIn(file.contents());
}

void writePendingEndings(const QString& path,
                         const std::function<bool(const std::vector<PendingEnding>&)>& write) {
    const LockedFile file(path, O_RDWR, LOCK_EX);
    const std::vector<PendingEnding> kept = endingsIn(file.contents());
    // write runs even when the file could not be opened, with an empty list, so endings the caller
    // adds itself are still written; truncating needs both a descriptor and something read.
    if (write(kept) && file.fd() >= 0 && !kept.empty()) {
        // Emptied, not removed: another program may wait for this file's lock.
        if (::ftruncate(file.fd(), 0) != 0 || ::fsync(file.fd()) != 0) {
            platform::NSLog(QStringLiteral("The update's endings kept in %1 cannot be cleared "
                                           "(%2); they are written again, which changes nothing.")
                                .arg(path, QString::fromLocal8Bit(strerror(errno))));
        }
    }
}

}  // namespace history
