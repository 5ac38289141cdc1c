#pragma once

#include <QString>

// Text that leaves the program in a log or a report: what came from a
// printer is shown, never obeyed, and the user's home is written "~".
namespace ReportText {

// Control characters as "\xNN" and a backslash doubled, so no printer
// text can start a line of its own or hide in one.
QString escaped(const QString& text);

// The path with the user's home folder written as "~".
QString homeAsTilde(const QString& path);

}  // namespace ReportText
