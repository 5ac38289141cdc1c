#include "cli/ProgressLine.h"

#include <QStringList>
#include <algorithm>

#include "cli/TerminalColumns.h"
#include "support/InertText.h"
#include "support/WordWrap.h"

namespace {

constexpr char kRewrite[] = "\r\x1b[K";

// Where a line's text starts after its "[   1.5 s] " stamp, which may follow
// the printer's name; 0 without one.
qsizetype afterStamp(const QString& line) {
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = open >= 0 && open < 40 ? line.indexOf(QStringLiteral("] "), open) : -1;
    return close >= 0 ? close + 2 : 0;
}

// A finished text too wide for the terminal, each of its lines broken
// between words; a line's further pieces start under its text: after a
// leading "[   1.5 s] " stamp, or at its own indent.
QString wrappedUnderItsText(const QString& text, qsizetype columns) {
    QStringList wrapped;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        qsizetype leading = 0;
        while (leading < line.size() && line[leading] == QLatin1Char(' ')) {
            ++leading;
        }
        qsizetype indent = std::max(leading, afterStamp(line));
        if (indent >= columns / 2) {
            indent = leading < columns / 2 ? leading : 0;
        }
        // What stands before the indent stays on the first line; the text
        // after it is broken to the width beside it.
        wrapped.append(
            line.left(indent) +
            wordWrapped(line.mid(indent), columns - indent)
                .replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(indent, QLatin1Char(' '))));
    }
    return wrapped.join(QLatin1Char('\n'));
}

// The text's own line breaks are its layout: each line is made inert by
// itself, and a further line starts under the first one's text.
QString inertUnderItsText(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString first = inertText(lines.first());
    const qsizetype stamp = afterStamp(first);
    const qsizetype event = first.indexOf(QStringLiteral(": "), stamp);
    const qsizetype indent = event > 0 ? event + 2 : stamp;
    QString inert = first;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        if (!lines[index].isEmpty()) {
            inert +=
                QLatin1Char('\n') + QString(indent, QLatin1Char(' ')) + inertText(lines[index]);
        }
    }
    return inert;
}

}  // namespace

void ProgressLine::show(const QString& text) {
    const QString inert = inertUnderItsText(text);
    if (_inPlace) {
        // Only the terminal's last row can be rewritten: a line it wraps
        // would leave a copy of its head at every rewrite. The line is cut
        // while it counts on, and written whole when it is finished.
        // A text of several lines shows its first until it is finished.
        const qsizetype columns = terminalColumns(_stream);
        const QString firstLine = inert.section(QLatin1Char('\n'), 0, 0);
        const bool cut =
            firstLine.size() != inert.size() || (columns > 4 && inert.size() >= columns);
        _cutText = cut ? inert : QString();
        std::fputs(kRewrite, _stream);
        std::fputs(
            (cut ? firstLine.left(std::max<qsizetype>(columns - 4, 1)) + QStringLiteral("...")
                 : inert)
                .toUtf8()
                .constData(),
            _stream);
        _open = true;
    } else {
        // A terminal breaks a line too wide for it between words, as the
        // dialogs are; a log keeps each line whole.
        const qsizetype columns = terminalColumns(_stream);
        const bool wide = columns > 4 && std::ranges::any_of(inert.split(QLatin1Char('\n')),
                                                             [columns](const QString& line) {
                                                                 return line.size() >= columns;
                                                             });
        std::fputs((wide ? wrappedUnderItsText(inert, columns) : inert).toUtf8().constData(),
                   _stream);
        std::fputc('\n', _stream);
    }
    std::fflush(_stream);
}

void ProgressLine::finish() {
    if (_open) {
        if (!_cutText.isEmpty()) {
            std::fputs(kRewrite, _stream);
            std::fputs(wrappedUnderItsText(_cutText, terminalColumns(_stream)).toUtf8().constData(),
                       _stream);
            _cutText.clear();
        }
        std::fputc('\n', _stream);
        std::fflush(_stream);
        _open = false;
    }
}
