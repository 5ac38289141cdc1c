#include "history/HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "history/UpdateHistory.h"
#include "platform/foundation/SystemLog.h"

namespace history {
namespace {

constexpr mode_t kPrivateFolder = S_IRWXU;
constexpr mode_t kPrivateFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// SQLite's files beside the database.
constexpr const char* kSideSuffixes[] = {"-wal", "-shm"};

QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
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

}  // namespace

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

}  // namespace history
