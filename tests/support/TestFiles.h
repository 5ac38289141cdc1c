/*
 * File helpers for tests. readFile returns empty bytes when the file can't be opened, the same as
 * for an empty file. writeFile returns true only when every byte was written.
 */
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// The permission bits, or -1 when the file cannot be examined.
inline int permissionsOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return -1;
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // a regular file with mode 0664 gives 0664.
    return static_cast<int>(status.st_mode & 07777);
}
