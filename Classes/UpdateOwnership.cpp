#include "Classes/UpdateOwnership.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"

namespace UpdateOwnership {
namespace {

using Kind = Holder::Kind;

constexpr const char* kMachineLockFolder = "/run/lock/tbprinters";
// A lock file replaced between its opening and its lock is opened again, a
// few times at most.
constexpr int kLockAttempts = 3;

// Neither is ever destroyed: a queue still at work while the process exits
// may ask after static objects are gone.
std::mutex& ownedMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

struct LockedFile {
    QString name;
    int fd = -1;
};

// Key to the open lock files this process holds the printer's locks on.
std::map<QString, std::vector<LockedFile>>& owned() {
    static auto& files = *new std::map<QString, std::vector<LockedFile>>;
    return files;
}

// The file descriptor this process holds a lock file's lock on, under any
// printer key: the same printer (its serial number) at another port.
std::optional<int> heldFile(const QString& name) {
    for (const auto& [key, files] : owned()) {
        for (const LockedFile& file : files) {
            if (file.name == name) {
                return file.fd;
            }
        }
    }
    return std::nullopt;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Holder unknown(const QString& problem) {
    return Holder{Kind::unknown, 0, problem};
}

// Why the folder cannot hold the locks safely; none when it can. A folder
// that is missing is made as /run/lock is; one that someone else could have
// planted (another user's, writable by others without the sticky bit, a
// link) is refused.
std::optional<QString> folderProblem(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 01777) == 0) {
        // Made here, so its mode is this program's to set, past the umask.
        const int made = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made >= 0) {
            [[maybe_unused]] const int changed = ::fchmod(made, 01777);
            ::close(made);
        }
    } else if (const int error = errno; error != EEXIST) {
        return platform::localized(QStringLiteral("The lock folder %1 cannot be made (%2)."))
            .arg(folder, systemError(error));
    }
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        const int error = errno;
        return platform::localized(QStringLiteral("The lock folder %1 cannot be read (%2)."))
            .arg(folder, systemError(error));
    }
    if (S_ISLNK(status.st_mode)) {
        return platform::localized(QStringLiteral("The lock folder %1 is a link.")).arg(folder);
    }
    if (!S_ISDIR(status.st_mode)) {
        return platform::localized(QStringLiteral("The lock folder %1 is not a folder."))
            .arg(folder);
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return platform::localized(
                   QStringLiteral("The lock folder %1 belongs to another user (%2)."))
            .arg(folder)
            .arg(status.st_uid);
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
        return platform::localized(
                   QStringLiteral("The lock folder %1 can be written by others and is not sticky."))
            .arg(folder);
    }
    return std::nullopt;
}

// A lock file's name part: the key's hexadecimal digits, or the serial number
// where it is plain letters and digits, its bytes in hexadecimal otherwise.
QString fileName(const QString& kind, const QString& name) {
    bool plain = !name.isEmpty() && name.size() <= 64;
    for (const QChar c : name) {
        plain = plain && c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_');
    }
    return kind + QLatin1Char('-') + (plain ? name : QString::fromLatin1(name.toUtf8().toHex())) +
           QStringLiteral(".lock");
}

std::vector<QString> fileNames(const Printer& printer) {
    std::vector<QString> names;
    if (printer.serialNumber && !printer.serialNumber->isEmpty()) {
        names.push_back(fileName(QStringLiteral("serial"), *printer.serialNumber));
    }
    names.push_back(fileName(QStringLiteral("key"), printer.key));
    return names;
}

qint64 processIn(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    return length > 0 ? QByteArray(text, static_cast<int>(length)).trimmed().toLongLong() : 0;
}

// The lock file at path, made when missing so that every user can take its
// lock and write who holds it; -1 with errno when it cannot be opened.
int openLockFile(const QByteArray& path) {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            [[maybe_unused]] const int changed = ::fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

// Whether fd is still the file at path: a file deleted or replaced after it
// was opened locks nothing another program would meet.
bool isFileAt(int fd, const QByteArray& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           S_ISREG(named.st_mode) && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes one lock file's lock: the file descriptor holding it, or who holds it.
std::pair<int, Holder> lockFile(const QString& folder, const QString& name) {
    const QString file = folder + QLatin1Char('/') + name;
    const QByteArray path = QFile::encodeName(file);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = openLockFile(path);
        if (fd < 0) {
            const int error = errno;
            return {-1, unknown(platform::localized(
                                    QStringLiteral("The lock file %1 cannot be opened (%2)."))
                                    .arg(file, systemError(error)))};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const qint64 process = processIn(fd);
            ::close(fd);
            if (error == EWOULDBLOCK) {
                return {-1, Holder{Kind::anotherProcess, process, {}}};
            }
            return {-1, unknown(platform::localized(
                                    QStringLiteral("The lock file %1 cannot be locked (%2)."))
                                    .arg(file, systemError(error)))};
        }
        if (isFileAt(fd, path)) {
            return {fd, Holder{Kind::thisProcess, ::getpid(), {}}};
        }
        ::close(fd);
    }
    return {-1,
            unknown(platform::localized(QStringLiteral("The lock file %1 keeps being replaced."))
                        .arg(file))};
}

void writeProcess(int fd) {
    const QByteArray process = QByteArray::number(qint64(::getpid())) + '\n';
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        return;
    }
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, process.constData(), static_cast<size_t>(process.size()), 0) !=
            process.size()) {
        platform::NSLog(QStringLiteral("cannot write the owner into an update lock file"));
    }
}

void closeAll(const std::vector<LockedFile>& files) {
    for (const LockedFile& file : files) {
        // Emptied first: a reader that opens it between the two calls finds
        // no owner. Unless the lock stays held for the printer at another port.
        if (!heldFile(file.name) && (::fcntl(file.fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
            [[maybe_unused]] const int emptied = ::ftruncate(file.fd, 0);
        }
        ::close(file.fd);
    }
}

}  // namespace

QString lockFolder() {
    const QString forTests = qEnvironmentVariable(kLockFolderForTestsVariable);
    return forTests.isEmpty() ? QString::fromLatin1(kMachineLockFolder) : forTests;
}

Holder take(const Printer& printer) {
    std::lock_guard lock(ownedMutex());
    if (owned().count(printer.key) != 0) {
        return Holder{Kind::thisProcess, ::getpid(), {}};
    }
    const QString folder = lockFolder();
    if (const auto problem = folderProblem(folder)) {
        platform::NSLog(*problem);
        return unknown(*problem);
    }
    std::vector<LockedFile> files;
    for (const QString& name : fileNames(printer)) {
        // Held already for the printer at another port: shared, so the lock
        // lasts until both have given it back.
        if (const std::optional<int> held = heldFile(name)) {
            const int shared = ::fcntl(*held, F_DUPFD_CLOEXEC, 0);
            if (shared >= 0) {
                files.push_back({name, shared});
                continue;
            }
        }
        const auto [fd, holder] = lockFile(folder, name);
        if (fd < 0) {
            closeAll(files);
            return holder;
        }
        files.push_back({name, fd});
    }
    for (const LockedFile& file : files) {
        writeProcess(file.fd);
    }
    owned()[printer.key] = files;
    return Holder{Kind::thisProcess, ::getpid(), {}};
}

Holder confirm(const QString& key) {
    std::lock_guard lock(ownedMutex());
    const auto found = owned().find(key);
    if (found == owned().end()) {
        return Holder{};
    }
    const QString folder = lockFolder();
    for (LockedFile& file : found->second) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + file.name);
        if (isFileAt(file.fd, path)) {
            continue;
        }
        // Deleted or replaced under the update (a cleaner of temporary
        // files): locked again at the path, unless another program got
        // there first.
        platform::NSLog(QStringLiteral("the update lock %1 was replaced; taking it again")
                            .arg(QString::fromLocal8Bit(path)));
        const auto [fd, holder] = lockFile(folder, file.name);
        if (fd < 0) {
            return holder;
        }
        ::close(file.fd);
        file.fd = fd;
        writeProcess(fd);
    }
    return Holder{Kind::thisProcess, ::getpid(), {}};
}

void release(const QString& key) {
    std::lock_guard lock(ownedMutex());
    const auto found = owned().find(key);
    if (found == owned().end()) {
        return;
    }
    const std::vector<LockedFile> files = std::move(found->second);
    owned().erase(found);
    closeAll(files);
}

bool heldHere(const QString& key) {
    std::lock_guard lock(ownedMutex());
    return owned().count(key) != 0;
}

Holder holder(const Printer& printer) {
    // Under the same lock as take: the shared lock tried here on a file
    // descriptor of its own would otherwise meet this process's own lock,
    // taken meanwhile on another queue, and name this process as another,
    // or make that take fail.
    std::lock_guard lock(ownedMutex());
    if (owned().count(printer.key) != 0) {
        return Holder{Kind::thisProcess, ::getpid(), {}};
    }
    const QString folder = lockFolder();
    if (const auto problem = folderProblem(folder)) {
        return unknown(*problem);
    }
    for (const QString& name : fileNames(printer)) {
        if (heldFile(name)) {
            return Holder{Kind::thisProcess, ::getpid(), {}};
        }
        const QString file = folder + QLatin1Char('/') + name;
        const int fd =
            ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT) {
                continue;
            }
            return unknown(
                platform::localized(QStringLiteral("The lock file %1 cannot be opened (%2)."))
                    .arg(file, systemError(error)));
        }
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        const qint64 process = held ? processIn(fd) : 0;
        if (!held) {
            ::flock(fd, LOCK_UN);
        }
        ::close(fd);
        if (held) {
            return Holder{Kind::anotherProcess, process, {}};
        }
    }
    return Holder{};
}

namespace {

struct CarryOnPolicy {
    CarryOn policy = CarryOn::ask;
    // Asked about only these printers' updates, when set.
    std::optional<QStringList> onlyFor;
};

// Set by a command on the main queue, read by the printers' queues.
std::mutex& carryOnMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

CarryOnPolicy& carryOnPolicy() {
    static CarryOnPolicy& policy = *new CarryOnPolicy;
    return policy;
}

}  // namespace

void setCarryOn(CarryOn policy) {
    std::lock_guard lock(carryOnMutex());
    carryOnPolicy() = {policy, std::nullopt};
}

void setCarryOnOnlyFor(const QStringList& keys) {
    std::lock_guard lock(carryOnMutex());
    carryOnPolicy() = {CarryOn::ask, keys};
}

CarryOn carryOn(const QString& key) {
    std::lock_guard lock(carryOnMutex());
    const CarryOnPolicy& current = carryOnPolicy();
    if (current.onlyFor && !current.onlyFor->contains(key, Qt::CaseInsensitive)) {
        return CarryOn::never;
    }
    return current.policy;
}

}  // namespace UpdateOwnership
