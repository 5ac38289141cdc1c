/*
 * Finds update files among the main bundle's resources and reads them under a size cap. The file
 * name is split into base name and extension before the bundle is asked for it. A read that goes
 * past kLargestUpdateFileBytes yields nothing. A separate size check lets a caller report an
 * oversized file without reading it.
 */
#include "Classes/ResourceFiles.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "firmware/FirmwareArchive.h"
#include "platform/foundation/Bundle.h"
#include "support/BoundedRead.h"

std::optional<QString> resourceFilePath(const QString& fileName) {
    const auto [name, extension] = firmware::splitResourceName(fileName);
    return platform::Bundle::main().pathForResource(name, extension);
}

std::optional<QByteArray> resourceFileData(const QString& fileName) {
    const auto path = resourceFilePath(fileName);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Only a read whose outcome is read gives bytes. Any other outcome, a file over the cap
    // included, gives none, so the caller never gets part of a file.
    BoundedRead read = readAtMost(file, kLargestUpdateFileBytes);
    if (read.outcome != BoundedRead::Outcome::read) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

std::optional<qint64> oversizedResourceFile(const QString& fileName) {
    const auto path = resourceFilePath(fileName);
    if (!path) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    // isFile keeps a folder or other non-file path from being reported by its size. A file of
    // exactly 16 MiB is not over the cap and answers none.
    if (info.isFile() && info.size() > kLargestUpdateFileBytes) {
        return info.size();
    }
    return std::nullopt;
}
