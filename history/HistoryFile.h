#pragma once

#include <QString>

// The update history's file on disk, apart from what is in it.
namespace history {

// Makes the file's folder where it is missing and the file where it is
// missing, and takes others' access away from them; false when the folder
// cannot be made.
bool makePrivate(const QString& path);

}  // namespace history
