/*
 * Lays out one --help entry, padding the usage to the description column or breaking to a new
 * line.
 */
#include "frontend/HelpText.h"

#include <QStringList>

QString helpEntry(const QString& usage, const QString& description, qsizetype column) {
    const QString indent(column, QLatin1Char(' '));
    const QString head = QStringLiteral("  ") + usage;
    // Two spaces at least between the usage and its description.
    const QString start = head.size() < column - 1 ? head.leftJustified(column, QLatin1Char(' '))
                                                   : head + QLatin1Char('\n') + indent;
    return start + description.split(QLatin1Char('\n')).join(QLatin1Char('\n') + indent) +
           QLatin1Char('\n');
}
