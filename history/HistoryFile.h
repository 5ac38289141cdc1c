#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

// The update history's file on disk, apart from what is in it: kept private,
// and moved out of the way when it is damaged.
namespace history {

// Which file a path named when it was looked at.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};
std::optional<FileIdentity> identityOf(const QString& path);

// Makes the file's folder where it is missing and the file where it is
// missing, and takes others' access away from them; false when the folder
// cannot be made.
bool makePrivate(const QString& path);

struct MovedAside {
    enum class Outcome {
        moved,
        // Another program moved it first, or replaced it: the path names
        // another file now.
        replaced,
        failed,
    };
    Outcome outcome = Outcome::failed;
    // Where it lies now, once moved.
    QString movedTo;
    // Why it could not be moved.
    QString problem;
};

// Renames the damaged file at path, with its side files, to a dated name
// beside it that nothing has (path.damaged-YYYYMMDD-HHMMSS); never deletes or
// overwrites. Only the file judged damaged is moved.
MovedAside moveAside(const QString& path, const FileIdentity& judged);

}  // namespace history
