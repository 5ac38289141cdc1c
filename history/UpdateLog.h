#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class DispatchQueue;
}

// The log of each update, kept on disk from its start to its ending so that
// it can be sent on: every system log line of that printer and the hex dump
// of every frame sent to it. One file per update under the user's state
// folder, readable by the user alone; the folder keeps the newest ones.
namespace UpdateLog {

// The newest logs kept, and the most they may take together.
inline constexpr int kKeptLogs = 50;
inline constexpr qint64 kKeptBytes = 50LL * 1024 * 1024;
// One update's log stops growing here: a printer that loops cannot fill the disk.
inline constexpr qint64 kLogLimitBytes = 1024 * 1024;

// $XDG_STATE_HOME/tbprinters/logs, by default ~/.local/state/tbprinters/logs.
QString folder();

// Opens a new log for the update of the printer at the device key, named by
// the time and the serial number, with the program's version and the
// start-up information at its head; then prunes the folder. Its path, or
// none when it cannot be made.
std::optional<QString> begin(const QString& deviceKey, const QString& printerSerial);
// Goes on writing to the log of an update this process carries on.
void resume(const QString& deviceKey, const QString& path);
// Writes the ending and closes the log.
void end(const QString& deviceKey, const QString& ending);

// A frame sent to the printer: the hex dump of its first bytes and, when
// that is not all of it, its size.
void frame(const QString& deviceKey, const QByteArray& firstBytes, qsizetype size);

// System log lines written on this printer's queue go to its log; lines
// written elsewhere go to every open log.
void tagQueue(platform::DispatchQueue& queue, const QString& deviceKey);

// The logs in the folder, oldest first.
QStringList logFiles();

}  // namespace UpdateLog
