/*
 * Measures every column's widest cell over all rows, then pads each cell except a row's last to
 * that width plus two.
 */
#include "cli/TextTable.h"

#include <algorithm>

QString alignedTable(const std::vector<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length; widths grows to the longest row, and new columns start at 0.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (qsizetype column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            const bool last = column + 1 == row.size();
            line += last ? row[column] : row[column].leftJustified(widths[column] + 2);
        }
        table += line + QLatin1Char('\n');
    }
    return table;
}
