#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <optional>
#include <vector>

#include "protocol/PrinterCommandCode.h"

// The colour-table version and checksum queries: which exchanges each model's
// tables need, and where each answer is published.
namespace protocol {

// How many colour tables a model holds.
enum class ColorTableLayout {
    none,    // no query at all
    single,  // one table, asked for with its own two commands
    three,   // tables 300, 600 and 610
    eight,   // tables 300 to 620, once for each media kind
};

enum class ColorTableValue { version, checksum };

// Keys of the information store, each also the name of the property that reads it.
namespace ColorTableKey {
inline constexpr QLatin1StringView version{"colorTableVersion"};
inline constexpr QLatin1StringView version600{"colorTableVersion600"};
inline constexpr QLatin1StringView version610{"colorTableVersion610"};
inline constexpr QLatin1StringView version620{"colorTableVersion620"};
inline constexpr QLatin1StringView checksum300{"colorTableChecksum300"};
inline constexpr QLatin1StringView checksum600{"colorTableChecksum600"};
inline constexpr QLatin1StringView checksum610{"colorTableChecksum610"};
inline constexpr QLatin1StringView checksum620{"colorTableChecksum620"};
inline constexpr QLatin1StringView version300HD{"colorTableVersion300HD"};
inline constexpr QLatin1StringView version600HD{"colorTableVersion600HD"};
inline constexpr QLatin1StringView version610HD{"colorTableVersion610HD"};
inline constexpr QLatin1StringView version620HD{"colorTableVersion620HD"};
inline constexpr QLatin1StringView checksum300HD{"colorTableChecksum300HD"};
inline constexpr QLatin1StringView checksum600HD{"colorTableChecksum600HD"};
inline constexpr QLatin1StringView checksum610HD{"colorTableChecksum610HD"};
inline constexpr QLatin1StringView checksum620HD{"colorTableChecksum620HD"};
}  // namespace ColorTableKey

// One exchange of a plan.
struct ColorTableQuery {
    PrinterCommandCode code;
    QByteArray payload;         // empty for none
    QLatin1StringView key;      // where the answer is stored
    QLatin1StringView logLine;  // the log line, "%@" standing for the answer

    QString logLineFor(const QString& value) const {
        return QString(logLine).replace(QLatin1StringView("%@"), value);
    }
};

// "0001" and "0003": the media kinds the eight-table model holds tables for.
QByteArray commandPayloadForMediaSD();
QByteArray commandPayloadForMediaPP();

// The exchanges in the order they are sent; empty for a model without tables.
std::vector<ColorTableQuery> colorTableQueryPlan(ColorTableLayout layout, ColorTableValue value);

// What a row stores of its reply: the text trimmed, or "NULL" for a failed
// read, so that every row is accounted for.
QString colorTableAnswer(const std::optional<QByteArray>& reply);

}  // namespace protocol
