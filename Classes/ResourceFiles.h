#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Update files in the application's resource folder, found by base name and
// extension as the folder is asked for a resource, and read whole.
std::optional<QString> resourceFilePath(const QString& fileName);
// None when the file is missing or cannot be read.
std::optional<QByteArray> resourceFileData(const QString& fileName);
