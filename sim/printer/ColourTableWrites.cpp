/*
 * Keeps the printer's colour tables in PrinterState. A version command stores a table name once it
 * reads as valid; the next data command uses that name up and sets the matching table's version
 * and checksum, adding the table if missing. A clear resets every table to empty. Whether a name
 * carries a media word depends on the state: it does if any stored table has a media code.
 */
#include "sim/printer/ColourTableWrites.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace sim {
namespace {

// The media codes stored in a table for the SD and PP words.
const QByteArray kMediaSD = QByteArrayLiteral("0001");
const QByteArray kMediaPP = QByteArrayLiteral("0003");
const QString kEmptyVersion = QStringLiteral("0.00");
const QString kEmptyChecksum = QStringLiteral("0000");

struct TableName {
    int number = 0;
    QByteArray media;
    QString version;
};

bool hasMediaKinds(const PrinterState& state) {
    return std::any_of(state.colourTables.begin(), state.colourTables.end(),
                       [](const ColourTable& table) { return !table.media.isEmpty(); });
}

std::optional<QByteArray> mediaOfWord(const QString& word) {
    if (word == u"SD") {
        return kMediaSD;
    }
    if (word == u"PP") {
        return kMediaPP;
    }
    return std::nullopt;
}

std::optional<TableName> readTableName(const PrinterState& state, const QString& name) {
    static const QString extension = QStringLiteral(".CWD");
    if (!name.endsWith(extension)) {
        return std::nullopt;
    }
    // For example, "MV28_PP_610_0101" splits into four parts; without media kinds a name has
    // three, as in "MV28_610_0101".
    QStringList parts = name.chopped(extension.size()).split(QLatin1Char('_'));
    const bool media = hasMediaKinds(state);
    if (parts.size() != (media ? 4 : 3)) {
        return std::nullopt;
    }
    const QString digits = parts.takeLast();
    bool digitsRead = false;
    const int version = digits.toInt(&digitsRead);
    const int number = parts.takeLast().toInt();
    if (digits.size() != 4 || !digitsRead || version < 0 ||
        (number != 300 && number != 600 && number != 610 && number != 620)) {
        return std::nullopt;
    }
    // "0101" reads as 101 and becomes "1.01"; "1234" becomes "12.34".
    TableName table{number, {}, QString::number(version / 100.0, 'f', 2)};
    if (media) {
        const auto kind = mediaOfWord(parts.takeLast());
        if (!kind) {
            return std::nullopt;
        }
        table.media = *kind;
    }
    return table;
}

}  // namespace

void clearColourTables(PrinterState& state) {
    for (ColourTable& table : state.colourTables) {
        table.version = kEmptyVersion;
        table.checksum = kEmptyChecksum;
    }
    state.tablesWritten.clear();
    state.nextTableName.reset();
}

void nameNextColourTable(PrinterState& state, const QByteArray& payload) {
    qsizetype end = payload.size();
    // Only trailing zero bytes are cut; upper-casing makes the letter case irrelevant.
    while (end > 0 && payload[end - 1] == '\0') {
        --end;
    }
    const QString name = QString::fromLatin1(payload.left(end)).toUpper();
    if (readTableName(state, name)) {
        state.nextTableName = name;
    } else {
        // An unreadable name also clears a name stored earlier.
        state.nextTableName.reset();
    }
}

void writeColourTable(PrinterState& state, const QByteArray& data) {
    const std::optional<QString> name = std::exchange(state.nextTableName, std::nullopt);
    if (!name || data.isEmpty()) {
        return;
    }
    const auto table = readTableName(state, *name);
    // Tables are matched by number and media; a missing one is appended with empty fields and then
    // filled.
    ColourTable* stored = state.colourTable(table->number, table->media);
    if (stored == nullptr) {
        state.colourTables.push_back({table->number, table->media, {}, {}});
        stored = &state.colourTables.back();
    }
    stored->version = table->version;
    stored->checksum = colourTableChecksum(data);
    // Every write is listed in order, repeats included.
    state.tablesWritten.push_back(*name);
}

QString colourTableChecksum(const QByteArray& data) {
    unsigned sum = 0;
    for (const char byte : data) {
        sum += static_cast<unsigned char>(byte);
    }
    // For example, bytes 0xFF and 0x02 sum to 0x101 and give "0101".
    return QStringLiteral("%1").arg(sum & 0xFFFFU, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace sim
