#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

// One printer's line of the summary that closes an update of several printers.
struct UpdateSummaryRow {
    QString printer;  // the device key
    QString serial;
    QString from;  // the firmware before; "-" when unknown
    QString to;    // the firmware read back at the end; "-" when unknown
    // "succeeded", "failed", "cancelled", "not needed", "interrupted" or "no result".
    QString result;
    QString text;  // what the update said last, or why it was not needed
};

inline const QString kResultSucceeded = QStringLiteral("succeeded");
inline const QString kResultNotNeeded = QStringLiteral("not needed");

// Every printer came back with the new firmware, or needed no update.
bool allSucceeded(const std::vector<UpdateSummaryRow>& rows);
// A table with a heading, its columns aligned.
QString updateSummaryTable(const std::vector<UpdateSummaryRow>& rows);
// {"event": "summary", "printers": [{"printer", "serial", "from", "to", "result", "text"}...]}
QJsonObject updateSummaryJson(const std::vector<UpdateSummaryRow>& rows);
