#include "cli/ProgressLine.h"
#include "support/InertText.h"

void ProgressLine::show(const QString& text) {
    const QByteArray bytes = inertText(text).toUtf8();
    if (_inPlace) {
        // Back to the line's start and clear it: the new text may be shorter.
        std::fputs("\r\x1b[K", _stream);
        std::fputs(bytes.constData(), _stream);
        _open = true;
    } else {
        std::fputs(bytes.constData(), _stream);
        std::fputc('\n', _stream);
    }
    std::fflush(_stream);
}

void ProgressLine::finish() {
    if (_open) {
        std::fputc('\n', _stream);
        std::fflush(_stream);
        _open = false;
    }
}
