#include "history/ReportText.h"

#include <QDir>

namespace ReportText {

QString escaped(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\\') {
            shown += QLatin1String("\\\\");
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            shown += QStringLiteral("\\x%1").arg(code & 0xFF, 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

QString homeAsTilde(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

}  // namespace ReportText
