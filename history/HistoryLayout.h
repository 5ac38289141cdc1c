#pragma once

#include <QString>

struct sqlite3;

// The tables of the update history's file, by layout version.
namespace history {

// The version a file's layout has, as it says it.
int layoutVersion(sqlite3* db, int& version, QString& problem);
// Says the file has this layout version.
int setLayoutVersion(sqlite3* db, int version, QString& problem);

// Brings an older file to this version's layout in one transaction, so a
// failure or another program in the middle leaves it as it was; a newer
// file is left as it is.
int upgrade(sqlite3* db, QString& problem);

}  // namespace history
