/*
 * Builds, for each colour-table layout and for either version or checksum, the ordered exchanges
 * to send. Each exchange names a command code, a payload, the store key and a log line. The
 * eight-table plans send every command twice, first with the SD media payload and then with the PP
 * one, and store the two answers under separate keys. colorTableAnswer turns each reply into the
 * text stored for its row.
 */
#include "protocol/ColorTableQueries.h"

#include "protocol/PrinterReply.h"

namespace protocol {
namespace {

using namespace ColorTableKey;

// A single-table model uses its own read commands with no payload; its version goes under the
// plain version key and its checksum under checksum300.
std::vector<ColorTableQuery> singleTablePlan(ColorTableValue value) {
    if (value == ColorTableValue::version) {
        return {{kCmdTblReadVersion,
                 {},
                 version,
                 QLatin1StringView("printer color table version: %@")}};
    }
    return {{kCmdMntReadTableChecksum,
             {},
             checksum300,
             QLatin1StringView("printer color table checksum: %@")}};
}

// The three tables are read newest first: 610, then 600, then 300. Table 300's version is stored
// under the plain version key, not under a key of its own.
std::vector<ColorTableQuery> threeTablePlan(ColorTableValue value) {
    if (value == ColorTableValue::version) {
        return {
            {kCmdTblReadVersion610,
             {},
             version610,
             QLatin1StringView("printer color table version 610: %@")},
            {kCmdTblReadVersion600,
             {},
             version600,
             QLatin1StringView("printer color table version 600: %@")},
            {kCmdTblReadVersion300,
             {},
             version,
             QLatin1StringView("printer color table version 300: %@")},
        };
    }
    return {
        {kCmdTblReadChecksum610,
         {},
         checksum610,
         QLatin1StringView("printer color table CHECKSUM 610: %@")},
        {kCmdTblReadChecksum600,
         {},
         checksum600,
         QLatin1StringView("printer color table CHECKSUM 600: %@")},
        {kCmdTblReadChecksum300,
         {},
         checksum300,
         QLatin1StringView("printer color table CHECKSUM 300: %@")},
    };
}

std::vector<ColorTableQuery> eightTablePlan(ColorTableValue value) {
    // Built once and copied into every row that needs it.
    const QByteArray sd = commandPayloadForMediaSD();
    const QByteArray pp = commandPayloadForMediaPP();
    if (value == ColorTableValue::version) {
        // The first four rows read the SD tables and the last four repeat the same commands with
        // the PP payload. Each code therefore appears twice, and only the HD keys and log lines
        // tell the two answers apart.
        return {
            {kCmdTblReadVersion620, sd, version620,
             QLatin1StringView("printer color table version 620: %@")},
            {kCmdTblReadVersion610, sd, version610,
             QLatin1StringView("printer color table version 610: %@")},
            {kCmdTblReadVersion600, sd, version600,
             QLatin1StringView("printer color table version 600: %@")},
            {kCmdTblReadVersion300, sd, version,
             QLatin1StringView("printer color table version 300: %@")},
            {kCmdTblReadVersion620, pp, version620HD,
             QLatin1StringView("printer color table version 620HD: %@")},
            {kCmdTblReadVersion610, pp, version610HD,
             QLatin1StringView("printer color table version 610HD: %@")},
            {kCmdTblReadVersion600, pp, version600HD,
             QLatin1StringView("printer color table version 600HD: %@")},
            {kCmdTblReadVersion300, pp, version300HD,
             QLatin1StringView("printer color table version 300HD: %@")},
        };
    }
    // Same pattern as the version plan: four SD rows, then four PP rows under the HD keys.
    return {
        {kCmdTblReadChecksum620, sd, checksum620,
         QLatin1StringView("printer color table CHECKSUM 620: %@")},
        {kCmdTblReadChecksum610, sd, checksum610,
         QLatin1StringView("printer color table CHECKSUM 610: %@")},
        {kCmdTblReadChecksum600, sd, checksum600,
         QLatin1StringView("printer color table CHECKSUM 600: %@")},
        {kCmdTblReadChecksum300, sd, checksum300,
         QLatin1StringView("printer color table CHECKSUM 300: %@")},
        {kCmdTblReadChecksum620, pp, checksum620HD,
         QLatin1StringView("printer color table CHECKSUM 620HD: %@")},
        {kCmdTblReadChecksum610, pp, checksum610HD,
         QLatin1StringView("printer color table CHECKSUM 610HD: %@")},
        {kCmdTblReadChecksum600, pp, checksum600HD,
         QLatin1StringView("printer color table CHECKSUM 600HD: %@")},
        {kCmdTblReadChecksum300, pp, checksum300HD,
         QLatin1StringView("printer color table CHECKSUM 300HD: %@")},
    };
}

}  // namespace

QByteArray commandPayloadForMediaSD() {
    return QByteArrayLiteral("0001");
}

QByteArray commandPayloadForMediaPP() {
    return QByteArrayLiteral("0003");
}

std::vector<ColorTableQuery> colorTableQueryPlan(ColorTableLayout layout, ColorTableValue value) {
    switch (layout) {
        case ColorTableLayout::single:
            return singleTablePlan(value);
        case ColorTableLayout::three:
            return threeTablePlan(value);
        case ColorTableLayout::eight:
            return eightTablePlan(value);
        // none falls through to the empty plan, so nothing is sent; so does any value outside the
        // enum.
        case ColorTableLayout::none:
            break;
    }
    return {};
}

QString colorTableAnswer(const std::optional<QByteArray>& reply) {
    // When replyText gives nothing, the row stores NULL; any text it does give has surrounding
    // whitespace trimmed before storing.
    return replyText(reply).value_or(QStringLiteral("NULL")).trimmed();
}

}  // namespace protocol
