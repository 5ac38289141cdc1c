#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Which process owns a printer's update: an operating-system lock (flock) on
// a file per printer in one folder for the whole machine, whatever the
// environment or the user, so any program that updates the printer meets
// the same lock. It dies with its process, whatever way that ends, so an
// update is carried on by at most one program at a time and by another only
// once its owner is gone. The lock is taken and given back by the printer's
// update (PrinterUpdate.h) alone.
namespace UpdateOwnership {

// The folder of the locks: /run/lock/tbprinters, made at boot by the package
// like /run/lock itself (root's, writable by all, sticky). Tests name another
// with the environment variable kLockFolderForTestsVariable.
inline constexpr const char* kLockFolderForTestsVariable = "TBPRINTERS_LOCK_FOLDER_FOR_TESTS";
QString lockFolder();

// A printer's locks: one named by its serial number, where it has one, so the
// same printer at another port is the same lock; one by its key, so a printer
// that cannot tell its serial number (in its update mode) still meets it.
struct Printer {
    QString key;
    std::optional<QString> serialNumber;
};

// Who holds a printer's lock.
struct Holder {
    enum class Kind { nobody, thisProcess, anotherProcess, unknown };
    Kind kind = Kind::nobody;
    // anotherProcess: its process id; 0 when it could not be read.
    qint64 process = 0;
    // unknown: why the lock cannot be used, naming the folder or the file.
    QString problem;
};

// Takes the printer's lock for this process: thisProcess when this process
// holds it now (also when it did already); otherwise who holds it, or why
// it cannot be taken, and then nothing may be sent to the printer.
Holder take(const Printer& printer);
// Checks that the lock this process holds is still on the files at their
// paths, and takes it again where one was deleted or replaced: thisProcess
// while it holds the lock; otherwise who took it meanwhile, or nobody when
// this process never held it.
Holder confirm(const QString& key);
// Gives the lock back; nothing when this process does not hold it.
void release(const QString& key);
// Whether this process holds the printer's lock.
bool heldHere(const QString& key);
// Who holds the printer's lock now.
Holder holder(const Printer& printer);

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
