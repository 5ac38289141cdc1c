#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Update files in the application's resource folder, found by base name and
// extension as the folder is asked for a resource, and read whole.
std::optional<QString> resourceFilePath(const QString& fileName);

// Far above any shipped update file (the largest is under 1 MiB): a larger
// file is refused before it is read into memory.
inline constexpr qint64 kLargestUpdateFileBytes = 16 * 1024 * 1024;

// None when the file is missing, cannot be read, or is larger than
// kLargestUpdateFileBytes.
std::optional<QByteArray> resourceFileData(const QString& fileName);
// The file's size when it is larger than kLargestUpdateFileBytes; none
// otherwise, missing files included.
std::optional<qint64> oversizedResourceFile(const QString& fileName);
