#include "cli/ProgressLine.h"

#include "cli/TerminalColumns.h"
#include "support/InertText.h"
#include "support/WordWrap.h"

namespace {

constexpr char kRewrite[] = "\r\x1b[K";

// A finished line too wide for the terminal, broken between words; after a
// leading "[   1.5 s] " stamp its further lines start under its text.
QString wrappedUnderItsText(const QString& line, qsizetype columns) {
    const qsizetype stamp =
        line.startsWith(QLatin1Char('[')) ? line.indexOf(QStringLiteral("] ")) + 2 : 0;
    const qsizetype indent = stamp > 0 && stamp < columns / 2 ? stamp : 0;
    return wordWrapped(line, columns - indent)
        .replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(indent, QLatin1Char(' ')));
}

}  // namespace

void ProgressLine::show(const QString& text) {
    const QString inert = inertText(text);
    if (_inPlace) {
        // Only the terminal's last row can be rewritten: a line it wraps
        // would leave a copy of its head at every rewrite. The line is cut
        // while it counts on, and written whole when it is finished.
        const qsizetype columns = terminalColumns(_stream);
        const bool cut = columns > 4 && inert.size() >= columns;
        _cutText = cut ? inert : QString();
        std::fputs(kRewrite, _stream);
        std::fputs(
            (cut ? inert.left(columns - 4) + QStringLiteral("...") : inert).toUtf8().constData(),
            _stream);
        _open = true;
    } else {
        std::fputs(inert.toUtf8().constData(), _stream);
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
