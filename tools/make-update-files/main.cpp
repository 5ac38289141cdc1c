// Writes the shipped update files into a folder:
//   make-update-files FOLDER                 every file of the archive table
//   make-update-files --srec BYTES FILE      an S-record file of a BYTES-byte image
//   make-update-files --random BYTES FILE    BYTES pseudo-random bytes
// The same bytes on every run and every machine.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <cstdio>

#include "UpdateFiles.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make-update-files: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

int usage() {
    std::fputs(
        "usage: make-update-files FOLDER\n"
        "       make-update-files --srec BYTES FILE\n"
        "       make-update-files --random BYTES FILE\n",
        stderr);
    return 2;
}

// Every file once, with its digest text for the archive table.
int writeArchive(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "make-update-files: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    QSet<QString> written;
    for (const auto& row : firmware::archiveRows()) {
        for (const QString& fileName : row.fileNames) {
            if (written.contains(fileName)) {
                continue;
            }
            written.insert(fileName);
            const QByteArray bytes = updatefiles::updateFile(fileName);
            if (!writeFile(QDir(folder).filePath(fileName), bytes)) {
                return 1;
            }
            const auto digest = firmware::digestText(bytes, firmware::digestKey());
            std::printf("%s  %s\n", qPrintable(digest.value_or(QString())), qPrintable(fileName));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 2 && !arguments[1].startsWith(QLatin1Char('-'))) {
        return writeArchive(arguments[1]);
    }
    if (arguments.size() != 4) {
        return usage();
    }
    bool valid = false;
    const qlonglong size = arguments[2].toLongLong(&valid);
    if (!valid || size < 0 || size > 0xFFFFFFFFLL) {
        return usage();
    }
    QByteArray bytes;
    if (arguments[1] == QLatin1String("--srec")) {
        bytes = updatefiles::sRecordFile("bench", std::uint32_t(size), 1);
    } else if (arguments[1] == QLatin1String("--random")) {
        bytes = updatefiles::randomBytes(qsizetype(size), 1);
    } else {
        return usage();
    }
    return writeFile(arguments[3], bytes) ? 0 : 1;
}
