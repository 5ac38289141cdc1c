#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// One file of an archive: its path inside it and its bytes.
struct ArchiveEntry {
    QString path;
    QByteArray content;
};

// Writes the entries as a gzip-compressed tar archive, under the folder name
// in the archive, to a new file of the user's alone (0600) that replaces
// filePath once it is whole. The reason, when it cannot be written: then
// filePath is as it was, and a path that is not a regular file (a device, a
// pipe, a folder, a link) is never written, replaced or changed.
std::optional<QString> writeTarGz(const QString& filePath, const QString& folderName,
                                  const std::vector<ArchiveEntry>& entries);
