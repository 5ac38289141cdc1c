#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "history/UpdateHistory.h"

// Endings the history could not take when they came (another program held it
// past all patience, the disk was full), kept in a small file beside it until
// a later record, in this program or the next one, writes them. Every use
// holds the file's lock, so two programs never lose each other's endings.
namespace history {

QString pendingEndingsPath(const QString& historyPath);

// Adds one, synced; false when it cannot be kept.
bool keepPendingEnding(const QString& path, const PendingEnding& ending);

// Whether any ending may be kept: the file is there and not empty.
bool anyPendingEnding(const QString& path);

// The endings kept; none when there is no file.
std::vector<PendingEnding> pendingEndings(const QString& path);

// Hands the endings kept to write, under the file's lock; once write answers
// true they are on the history and the file is emptied.
void writePendingEndings(const QString& path,
                         const std::function<bool(const std::vector<PendingEnding>&)>& write);

}  // namespace history
