#include "support/WordWrap.h"

#include <QStringList>

QString wordWrapped(const QString& text, qsizetype columns) {
    if (columns <= 0) {
        return text;
    }
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString rest = line;
        while (rest.size() > columns) {
            // The last space that leaves the head within the width, else the
            // first after it: a word too long for a line is not split.
            qsizetype at = rest.lastIndexOf(QLatin1Char(' '), columns);
            if (at <= 0) {
                at = rest.indexOf(QLatin1Char(' '), columns);
            }
            if (at <= 0) {
                break;
            }
            lines.append(rest.left(at));
            rest = rest.mid(at + 1);
        }
        lines.append(rest);
    }
    return lines.join(QLatin1Char('\n'));
}
