#include "Classes/ResourceFiles.h"

#include <QFile>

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
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return data;
}
