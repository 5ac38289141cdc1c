#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <optional>

// Makes a file or a folder read-only while it lives. File modes do not stop
// root, so for root it is the immutable attribute (chattr +i), where the
// file system has it; for anyone else, the mode. holds() says whether a write
// is refused now: where neither works, a test opens the history read-only
// through its seam instead.
class ReadOnlyPath {
  public:
    explicit ReadOnlyPath(QString path) : _path(std::move(path)) {
        if (::geteuid() == 0) {
            _immutable = setImmutable(true);
        } else if (struct stat status{}; ::stat(name().constData(), &status) == 0) {
            _mode = status.st_mode & 07777;
            ::chmod(name().constData(), *_mode & ~mode_t{S_IWUSR | S_IWGRP | S_IWOTH});
        }
        _holds = refusesWrites();
    }
    ~ReadOnlyPath() { undo(); }
    ReadOnlyPath(const ReadOnlyPath&) = delete;
    ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

    bool holds() const { return _holds; }

    void undo() {
        if (_immutable) {
            setImmutable(false);
            _immutable = false;
        }
        if (_mode) {
            ::chmod(name().constData(), *_mode);
            _mode.reset();
        }
        _holds = false;
    }

  private:
    QByteArray name() const { return QFile::encodeName(_path); }

    bool setImmutable(bool on) const {
        const int fd = ::open(name().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    bool refusesWrites() const {
        if (!QFileInfo(_path).isDir()) {
            const int fd = ::open(name().constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            return fd < 0;
        }
        const QByteArray probe = name() + "/.write-probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
        }
        return fd < 0;
    }

    QString _path;
    bool _immutable = false;
    std::optional<mode_t> _mode;
    bool _holds = false;
};
