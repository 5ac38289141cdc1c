/*
 * Rewrites a path that is the user's home, or lies under it, so that it begins with "~" in logs
 * and reports.
 */
#include "history/ReportText.h"

#include <QDir>

namespace ReportText {

QString homeAsTilde(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QLatin1String("/")) {
        return path;
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    // The added separator keeps a sibling such as /Users/ab from matching the home /Users/a.
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QLatin1Char('~') + path.mid(home.size());
    }
    return path;
}

}  // namespace ReportText
