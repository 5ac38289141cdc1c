#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

// A file read whole only when it is no larger than a limit. One byte more
// than the limit is asked for, so a file too large is told from one that
// fits whatever its size says (a link to a device has none), and no more
// than the limit and a byte is ever held. Never mapped: a file cut short
// under a mapping kills the reader.
struct BoundedRead {
    enum class Outcome { read, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    // The whole file, once read.
    QByteArray bytes;
    // Why it failed.
    QString problem;
};

// From an open file, at its current position.
BoundedRead readAtMost(QFileDevice& file, qint64 limit);
