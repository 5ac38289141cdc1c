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

// Writes the entries as a gzip-compressed tar archive to a new file of the
// user's alone (0600), under the folder name in the archive. The reason,
// when it cannot be written; a half-written file is removed.
std::optional<QString> writeTarGz(const QString& filePath, const QString& folderName,
                                  const std::vector<ArchiveEntry>& entries);
