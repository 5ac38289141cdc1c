/*
 * Reads an open file whole into memory only when it fits a byte limit, telling a file that is too
 * large apart from a read that failed.
 */
#include "support/BoundedRead.h"

#include <QFileDevice>

BoundedRead readAtMost(QFileDevice& file, qint64 limit) {
    BoundedRead read;
    // A size said up front spares reading what would be refused.
    if (!file.isSequential() && file.size() > limit) {
        read.outcome = BoundedRead::Outcome::tooLarge;
        return read;
    }
    read.bytes = file.read(limit + 1);
    // A failed read leaves outcome at its default, failed.
    if (file.error() != QFileDevice::NoError) {
        read.bytes.clear();
        read.problem = file.errorString();
        return read;
    }
    // Example: with limit 100, a 150-byte pipe yields 101 bytes and is too large, while 100 bytes
    // fit.
    if (read.bytes.size() > limit) {
        read.bytes.clear();
        read.outcome = BoundedRead::Outcome::tooLarge;
        return read;
    }
    read.outcome = BoundedRead::Outcome::read;
    return read;
}
