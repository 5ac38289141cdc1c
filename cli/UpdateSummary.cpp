/*
 * Turns the per-printer rows of an update of several printers into three things: an exit verdict,
 * an aligned text table and a JSON summary object. The table's heading and result names go through
 * the translation table, while printer, serial and firmware texts pass through inertText. The JSON
 * keeps the raw values as they are.
 */
#include "cli/UpdateSummary.h"

#include "cli/TextTable.h"
#include "cli/UpdateFollower.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

// An empty list also counts as success, since all_of holds when there is nothing to check; any
// other result, such as "failed" or "no result", makes it false.
bool allSucceeded(const std::vector<UpdateSummaryRow>& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const UpdateSummaryRow& row) {
        return row.result == kResultSucceeded || row.result == kResultNotNeeded;
    });
}

QString updateSummaryTable(const std::vector<UpdateSummaryRow>& rows) {
    using platform::localized;
    std::vector<QStringList> lines{
        {localized(QStringLiteral("printer")), localized(QStringLiteral("serial")),
         localized(QStringLiteral("from")), localized(QStringLiteral("to")),
         localized(QStringLiteral("result"))}};
    for (const UpdateSummaryRow& row : rows) {
        // An empty serial shows as "-" so the column stays filled; the JSON below keeps it empty.
        // The result name is looked up in the translation table as it stands, through eventText.
        lines.push_back({inertText(row.printer),
                         row.serial.isEmpty() ? QStringLiteral("-") : inertText(row.serial),
                         inertText(row.from), inertText(row.to), eventText(row.result)});
    }
    return alignedTable(lines);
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
    // The object carries an "event" key, in the same shape as the follower's event lines.
    return QJsonObject{{"event", "summary"}, {"printers", printers}};
}
