#include "Classes/UpdateOwnership.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/SystemLog.h"

namespace UpdateOwnership {
namespace {

// Neither is ever destroyed: a queue still at work while the process exits
// may ask after static objects are gone.
std::mutex& ownedMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

// Key to the open lock file this process holds the lock on.
std::map<QString, int>& owned() {
    static std::map<QString, int>& files = *new std::map<QString, int>;
    return files;
}

// A folder only this user can write to: $XDG_RUNTIME_DIR's, or one made in
// the temporary folder and checked to be ours, so no other user can plant
// or hold a printer's lock.
std::optional<QString> lockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder =
        runtime.isEmpty() ? QDir::tempPath() + QStringLiteral("/tbprinters-%1").arg(::geteuid())
                          : runtime + QStringLiteral("/tbprinters");
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        platform::NSLog(QStringLiteral("cannot make the update lock folder %1").arg(folder));
        return std::nullopt;
    }
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        platform::NSLog(
            QStringLiteral("the update lock folder %1 is not this user's alone").arg(folder));
        return std::nullopt;
    }
    return folder;
}

// The printer's lock file, opened with flags; -1 when it cannot be.
int openLockFile(const QString& key, int flags) {
    const std::optional<QString> folder = lockFolder();
    if (!folder) {
        return -1;
    }
    // Keys are hexadecimal digits; anything else is no printer's.
    for (const QChar c : key) {
        if (!c.isLetterOrNumber() || c.unicode() > 0x7F) {
            return -1;
        }
    }
    const QByteArray path = QFile::encodeName(*folder + QLatin1Char('/') + key + ".lock");
    return ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

qint64 pidIn(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    return length > 0 ? QByteArray(text, static_cast<int>(length)).trimmed().toLongLong() : 0;
}

}  // namespace

bool take(const QString& key) {
    std::lock_guard lock(ownedMutex());
    if (owned().count(key) != 0) {
        return true;
    }
    const int fd = openLockFile(key, O_RDWR | O_CREAT);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size()) {
        platform::NSLog(QStringLiteral("cannot write the owner of printer %1's update").arg(key));
    }
    owned()[key] = fd;
    return true;
}

void release(const QString& key) {
    std::lock_guard lock(ownedMutex());
    const auto found = owned().find(key);
    if (found == owned().end()) {
        return;
    }
    // Emptied first: a reader that opens it between the two calls finds no owner.
    [[maybe_unused]] const int emptied = ::ftruncate(found->second, 0);
    ::close(found->second);
    owned().erase(found);
}

bool heldHere(const QString& key) {
    std::lock_guard lock(ownedMutex());
    return owned().count(key) != 0;
}

std::optional<qint64> otherOwner(const QString& key) {
    // Under the same lock as take: the shared lock tried here on a file
    // descriptor of its own would otherwise meet this process's own lock,
    // taken meanwhile on another queue, and name this process as another,
    // or make that take fail.
    std::lock_guard lock(ownedMutex());
    if (owned().count(key) != 0) {
        return std::nullopt;
    }
    const int fd = openLockFile(key, O_RDWR);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<qint64> owner;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        owner = pidIn(fd);
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return owner;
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
