#pragma once

#include <QString>

// Text from a printer or a file, made fit to print on a terminal or in a log
// line: it can neither move the cursor, change the terminal, end or split a
// line, nor reorder or hide what stands around it. What could is written as
// an escape of plain ASCII: a control character or DEL as \xNN (\x1b, \x00),
// a C1 control, a format character (the bidi controls such as U+202E, zero
// widths, the byte-order mark), a line or paragraph separator, a lone
// surrogate and U+FFFD (what decoding leaves of invalid bytes) as \uNNNN, and
// such a character beyond the BMP as \UNNNNNNNN. Everything else, backslashes
// included, stays, so applying it twice changes nothing more.
QString inertText(const QString& text);

// The same for a text of several lines: the line feeds between them stay.
QString inertLines(const QString& text);
