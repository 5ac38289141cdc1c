/*
 * Creates a uniquely named temporary file under TMPDIR, or under the C library's P_tmpdir when
 * TMPDIR is unset or empty, and returns its path decoded from the file system's encoding. mkostemp
 * opens the file exclusively and with close-on-exec. The caller either receives the open
 * descriptor through the pointer or the file is closed at once, leaving only the path. On failure
 * the pattern and errno text are logged and the descriptor, if asked for, is set to -1.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/SystemLog.h"
#include "support/KOVRIN_Base.h"

namespace {

constexpr qsizetype kUniqueLength = 16;
constexpr qsizetype kReplacedByMkstemp = 6;

// glibc's mkstemp replaces only the last six X; the ten before them are
// filled here so that all sixteen vary.
void fillLeadingPlaceholders(QByteArray& path) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype end = path.size() - kReplacedByMkstemp;
    // For the directory "/tmp/", the pattern is 5 + 16 = 21 bytes long, so i runs from 5 to 14 and
    // leaves bytes 15 to 20 as X.
    for (qsizetype i = path.size() - kUniqueLength; i < end; ++i) {
        path[i] = kAlphabet[QRandomGenerator::system()->bounded(int{sizeof kAlphabet - 1})];
    }
}

}  // namespace

std::optional<QString> KOVRIN_Base::safeTempFile(int* descriptor) {
    // mkstemp gets TMPDIR's own bytes, whatever their encoding.
    QByteArray directory = qgetenv("TMPDIR");
    if (directory.isEmpty()) {
        directory = P_tmpdir;
    }
    if (!directory.endsWith('/')) {
        directory += '/';
    }
    const QByteArray pattern = directory + QByteArray(kUniqueLength, 'X');

    QByteArray path = pattern;
    fillLeadingPlaceholders(path);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        platform::NSLog(QStringLiteral("ERROR: failed to create temporary file %1 (Error %2: %3)")
                            .arg(QFile::decodeName(pattern), QString::number(error),
                                 QString::fromLocal8Bit(std::strerror(error))));
        if (descriptor != nullptr) {
            *descriptor = -1;
        }
        return std::nullopt;
    }
    if (descriptor != nullptr) {
        *descriptor = fd;
    } else {
        ::close(fd);
    }
    return QFile::decodeName(path);
}
