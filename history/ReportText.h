#pragma once

#include <QString>

// Paths that leave the program in a log or a report: the user's home is
// written "~". (Printer text is made inert by support/InertText.h.)
namespace ReportText {

// The path with the user's home folder written as "~".
QString homeAsTilde(const QString& path);

}  // namespace ReportText
