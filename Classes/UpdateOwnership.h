#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which process owns a printer's update: an operating-system lock (flock) on
// a file per printer key in the user's runtime folder. It dies with its
// process, whatever way that ends, so an update is carried on by at most one
// program at a time and by another only once its owner is gone. The lock is
// taken and given back by the printer's update (PrinterUpdate.h) alone.
namespace UpdateOwnership {

// Takes the printer's lock for this process: true when this process holds it
// now (also when it did already); false when another process holds it or
// the lock cannot be made, and then nothing may be sent to the printer.
bool take(const QString& key);
// Gives the lock back; nothing when this process does not hold it.
void release(const QString& key);
// Whether this process holds the printer's lock.
bool heldHere(const QString& key);
// The process id another process holds the printer's lock with; none when
// the lock is free or held here.
std::optional<qint64> otherOwner(const QString& key);

// Whether this program may carry on an update that a program now gone left
// unfinished, or offer one to a printer found waiting in its update mode:
// the window and the update command ask the user first; the commands that
// only read or set a printer's values never do.
enum class CarryOn { ask, never };
// For every printer.
void setCarryOn(CarryOn policy);
// Asks about the printers at these keys alone, the ones a command was given
// for: consent is for one printer, and every other one is left as under never.
void setCarryOnOnlyFor(const QStringList& keys);
CarryOn carryOn(const QString& key);

}  // namespace UpdateOwnership
