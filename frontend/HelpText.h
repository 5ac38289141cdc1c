#pragma once

#include <QString>

// Where the descriptions of --help's options and commands start.
inline constexpr qsizetype kHelpColumn = 21;

// One entry of --help: the usage indented by two, then its description, on
// the usage's line when it fits there, else on the next. Each of the
// description's lines starts at column, so a translation wraps as it likes.
QString helpEntry(const QString& usage, const QString& description, qsizetype column = kHelpColumn);
