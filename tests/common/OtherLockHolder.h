#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "Classes/UpdateOwnership.h"

// Another program that owns a printer's update: its lock on one of the
// printer's lock files ("key-KEY.lock", "serial-SERIAL.lock"), taken on a
// file description of its own, with its process id.
class OtherLockHolder {
  public:
    OtherLockHolder(const QString& fileName, qint64 pid) {
        QDir().mkpath(UpdateOwnership::lockFolder());
        const QString path = UpdateOwnership::lockFolder() + QLatin1Char('/') + fileName;
        _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray text = QByteArray::number(pid) + '\n';
        _held = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0 &&
                ::pwrite(_fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size();
    }
    ~OtherLockHolder() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    OtherLockHolder(const OtherLockHolder&) = delete;
    OtherLockHolder& operator=(const OtherLockHolder&) = delete;
    bool held() const { return _held; }

  private:
    int _fd = -1;
    bool _held = false;
};
