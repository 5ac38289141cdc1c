#include "cli/ProgressLine.h"

#include <sys/ioctl.h>

#include "support/InertText.h"

namespace {

constexpr char kRewrite[] = "\r\x1b[K";

// The terminal's width in columns; 0 when it does not say.
qsizetype terminalColumns(FILE* stream) {
    winsize size{};
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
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
            std::fputs(_cutText.toUtf8().constData(), _stream);
            _cutText.clear();
        }
        std::fputc('\n', _stream);
        std::fflush(_stream);
        _open = false;
    }
}
