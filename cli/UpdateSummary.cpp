#include "cli/UpdateSummary.h"
#include "support/InertText.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

bool allSucceeded(const std::vector<UpdateSummaryRow>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const UpdateSummaryRow& row) {
        return row.result == kResultSucceeded || row.result == kResultNotNeeded;
    });
}

QString updateSummaryTable(const std::vector<UpdateSummaryRow>& rows) {
    std::vector<QStringList> lines{{QStringLiteral("printer"), QStringLiteral("serial"),
                                    QStringLiteral("from"), QStringLiteral("to"),
                                    QStringLiteral("result")}};
    for (const UpdateSummaryRow& row : rows) {
        lines.push_back({inertText(row.printer),
                         row.serial.isEmpty() ? QStringLiteral("-") : inertText(row.serial),
                         inertText(row.from), inertText(row.to), row.result});
    }
    QList<qsizetype> widths(lines.front().size(), 0);
    for (const QStringList& line : lines) {
        for (qsizetype column = 0; column < line.size(); ++column) {
            widths[column] = std::max(widths[column], line[column].size());
        }
    }
    QString table;
    for (const QStringList& line : lines) {
        QString text;
        for (qsizetype column = 0; column < line.size(); ++column) {
            const bool last = column + 1 == line.size();
            text += last ? line[column] : line[column].leftJustified(widths[column] + 2);
        }
        table += text + QLatin1Char('\n');
    }
    return table;
}

QJsonObject updateSummaryJson(const std::vector<UpdateSummaryRow>& rows) {
    QJsonArray printers;
    for (const UpdateSummaryRow& row : rows) {
        printers.append(QJsonObject{{"printer", row.printer},
                                    {"serial", row.serial},
                                    {"from", row.from},
                                    {"to", row.to},
                                    {"result", row.result},
                                    {"text", row.text}});
    }
    return QJsonObject{{"event", "summary"}, {"printers", printers}};
}
