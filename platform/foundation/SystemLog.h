#pragma once

#include <QString>
#include <functional>

namespace platform {

// The system log line: date, time to the millisecond, process name, process
// and thread id, then the message, written to standard error in one call so
// lines from several threads never interleave. Like the platform's call, it
// ends the line with a newline unless the message already ends with one.
// Messages carry text from printers and files, so what is written is inert
// (inertLines): only the message's own line feeds act on the terminal.
void NSLog(const QString& message);

// Whether the lines reach standard error; they reach the observer either way.
// On by default; a quiet command line turns it off.
void setSystemLogWritesToStandardError(bool writes);

// The line exactly as NSLog writes it, without its trailing newline.
QString systemLogLine(const QString& message);

// Sees every message after it is written; tests use it to check log lines.
// Pass an empty function to stop. Once this returns, the observer it
// replaced is not running and will not run again.
using SystemLogObserver = std::function<void(const QString& message)>;
void setSystemLogObserver(SystemLogObserver observer);

// Sees every message too, beside the observer: where the program keeps its
// own copies of the lines. A plain function, so it never outlives its owner.
using SystemLogRecorder = void (*)(const QString& message);
void setSystemLogRecorder(SystemLogRecorder recorder);

}  // namespace platform
