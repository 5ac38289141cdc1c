#include "Classes/ResourceFiles.h"

#include <QFile>
#include <QFileInfo>

#include "firmware/FirmwareArchive.h"
#include "platform/foundation/Bundle.h"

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
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestUpdateFileBytes) {
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew, or one without a size
    // (a link to a device), from one that fits.
    QByteArray data = file.read(kLargestUpdateFileBytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > kLargestUpdateFileBytes) {
        return std::nullopt;
    }
    return data;
}

std::optional<qint64> oversizedResourceFile(const QString& fileName) {
    const auto path = resourceFilePath(fileName);
    if (!path) {
        return std::nullopt;
    }
    const QFileInfo info(*path);
    if (info.isFile() && info.size() > kLargestUpdateFileBytes) {
        return info.size();
    }
    return std::nullopt;
}
