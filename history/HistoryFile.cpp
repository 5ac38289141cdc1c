#include "history/HistoryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "history/UpdateHistory.h"
#include "platform/foundation/SystemLog.h"

namespace history {
namespace {

constexpr mode_t kPrivateFolder = S_IRWXU;
constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// SQLite's files beside the database; a write-ahead log left at the path
// would be taken into a new file there.
constexpr const char* kSideSuffixes[] = {"-wal", "-shm"};

// Dated names tried in one second before the move gives up.
constexpr int kMostNames = 100;

QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QByteArray& name) {
    struct stat status {};
    return ::lstat(name.constData(), &status) == 0 || errno != ENOENT;
}

// Only a thing of the kind expected: a folder in the file's place, or a
// link, is not ours. Access is only taken away, never given: a file the
// user made read-only stays so.
void tighten(const QString& path, mode_t kind) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0 || (status.st_mode & S_IFMT) != kind ||
        (status.st_mode & kOthers) == 0) {
        return;
    }
    if (::chmod(name.constData(), status.st_mode & 07777 & ~kOthers) != 0) {
        platform::NSLog(QStringLiteral("The update history's %1 cannot be made private (%2).")
                            .arg(path, errorText()));
    }
}

// Never replaces what is at to; where the file system cannot say so in one
// rename, a second name is made and the first one taken away.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    return ::link(from.constData(), to.constData()) == 0 && ::unlink(from.constData()) == 0;
}

// Moves the file and its side files to target; all or none of them.
bool moveWithSideFiles(const QString& path, const QString& target) {
    std::vector<std::pair<QByteArray, QByteArray>> moved;
    const auto putBack = [&moved] {
        for (const auto& [from, to] : moved) {
            renameNoReplace(to, from);
        }
    };
    // The side files first, so a new file at the path never meets them.
    for (const char* suffix : kSideSuffixes) {
        const QByteArray from = QFile::encodeName(path + QLatin1String(suffix));
        const QByteArray to = QFile::encodeName(target + QLatin1String(suffix));
        if (!exists(from)) {
            continue;
        }
        if (!renameNoReplace(from, to)) {
            const int error = errno;
            putBack();
            errno = error;
            return false;
        }
        moved.emplace_back(from, to);
    }
    if (!renameNoReplace(QFile::encodeName(path), QFile::encodeName(target))) {
        const int error = errno;
        putBack();
        errno = error;
        return false;
    }
    return true;
}

bool nothingNamed(const QString& candidate) {
    if (exists(QFile::encodeName(candidate))) {
        return false;
    }
    for (const char* suffix : kSideSuffixes) {
        if (exists(QFile::encodeName(candidate + QLatin1String(suffix)))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// The history tells which printers were updated when: the user's alone. A
// folder is tightened when it is ours (made here, or the default one), never
// one the file was merely pointed into. SQLite gives its side files the
// database file's mode.
bool makePrivate(const QString& path) {
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()) ||
            (::mkdir(QFile::encodeName(folder).constData(), kPrivateFolder) != 0 &&
             errno != EEXIST)) {
            return false;
        }
    } else if (folder == QFileInfo(UpdateHistory::defaultPath()).absolutePath()) {
        tighten(folder, S_IFDIR);
    }
    if (!file.exists()) {
        const int made = ::open(QFile::encodeName(path).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile);
        if (made >= 0) {
            ::close(made);
        }
    }
    tighten(path, S_IFREG);
    for (const char* suffix : kSideSuffixes) {
        tighten(path + QLatin1String(suffix), S_IFREG);
    }
    return QFileInfo(folder).isDir();
}

MovedAside moveAside(const QString& path, const FileIdentity& judged) {
    MovedAside result;
    const QByteArray name = QFile::encodeName(path);
    const int held = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held < 0) {
        if (errno == ENOENT) {
            result.outcome = MovedAside::Outcome::replaced;
        } else {
            result.problem = errorText();
        }
        return result;
    }
    // Two programs that found the file damaged move it once: the second
    // waits here for the first, then finds another file at the path.
    ::flock(held, LOCK_EX);
    struct stat file {};
    struct stat there {};
    if (::fstat(held, &file) != 0 || file.st_dev != judged.device || file.st_ino != judged.inode ||
        ::stat(name.constData(), &there) != 0 || there.st_dev != file.st_dev ||
        there.st_ino != file.st_ino) {
        ::close(held);
        result.outcome = MovedAside::Outcome::replaced;
        return result;
    }
    const QString stamp = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    result.problem = QStringLiteral("no free name beside it");
    for (int number = 1; number <= kMostNames; ++number) {
        const QString candidate =
            number == 1 ? stamp : QStringLiteral("%1-%2").arg(stamp).arg(number);
        if (!nothingNamed(candidate)) {
            continue;
        }
        if (moveWithSideFiles(path, candidate)) {
            result.outcome = MovedAside::Outcome::moved;
            result.movedTo = candidate;
            result.problem.clear();
            break;
        }
        // Taken since the look: the next name.
        if (errno != EEXIST) {
            result.problem = errorText();
            break;
        }
    }
    ::close(held);
    return result;
}

}  // namespace history
