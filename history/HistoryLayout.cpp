#include "history/HistoryLayout.h"

#include <sqlite3.h>

#include <QByteArray>
#include <iterator>

#include "history/HistorySql.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/SystemLog.h"

namespace history {

int layoutVersion(sqlite3* db, int& version, QString& problem) {
    return execute(db, "PRAGMA user_version", problem, {},
                   [&version](const Statement& row) { version = int(row.number(0)); });
}

int setLayoutVersion(sqlite3* db, int version, QString& problem) {
    const QByteArray sql = QByteArray("PRAGMA user_version = ") + QByteArray::number(version);
    return exec(db, sql.constData(), problem);
}

namespace {

// Step n takes the file from layout n to layout n + 1. Steps only add (a
// table, an index, a column that may be empty), so a file a newer version
// has written stays readable and writable here.
constexpr const char* kLayoutSteps[] = {
    R"(
CREATE TABLE attempts (
    id INTEGER PRIMARY KEY,
    device_key TEXT NOT NULL,
    model TEXT,
    printer_serial TEXT,
    usb_location TEXT,
    firmware_before TEXT,
    firmware_file TEXT,
    firmware_digest TEXT,
    color_tables TEXT,
    started TEXT NOT NULL,
    status INTEGER,
    result TEXT,
    message TEXT,
    firmware_after TEXT,
    color_tables_after TEXT,
    ended TEXT
);
CREATE INDEX attempts_open ON attempts (device_key, result);
)",
    "ALTER TABLE attempts ADD COLUMN log_file TEXT;",
};
static_assert(std::size(kLayoutSteps) == UpdateHistory::kLayoutVersion);

// A file from before the layout had a number tells its version by its columns.
int unnumberedVersion(sqlite3* db, int& version, QString& problem) {
    qint64 tables = 0;
    qint64 logColumns = 0;
    int code =
        execute(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'attempts'",
                problem, {}, [&tables](const Statement& row) { tables = row.number(0); });
    if (code == SQLITE_OK) {
        code = execute(
            db, "SELECT count(*) FROM pragma_table_info('attempts') WHERE name = 'log_file'",
            problem, {}, [&logColumns](const Statement& row) { logColumns = row.number(0); });
    }
    version = tables == 0 ? 0 : logColumns == 0 ? 1 : 2;
    return code;
}

}  // namespace

int upgrade(sqlite3* db, QString& problem) {
    int version = 0;
    int code = layoutVersion(db, version, problem);
    if (code != SQLITE_OK || version == UpdateHistory::kLayoutVersion) {
        return code;
    }
    if (version > UpdateHistory::kLayoutVersion) {
        platform::NSLog(QStringLiteral("The update history %1 has a newer layout (%2); it is used "
                                       "as it is.")
                            .arg(QString::fromUtf8(sqlite3_db_filename(db, "main")))
                            .arg(version));
        return SQLITE_OK;
    }
    return writeTransaction(db, problem, [&] {
        // Another program may have upgraded it since the first look.
        int steps = layoutVersion(db, version, problem);
        if (steps == SQLITE_OK && version == 0) {
            steps = unnumberedVersion(db, version, problem);
        }
        for (; steps == SQLITE_OK && version < UpdateHistory::kLayoutVersion; ++version) {
            steps = exec(db, kLayoutSteps[version], problem);
        }
        return steps == SQLITE_OK ? setLayoutVersion(db, version, problem) : steps;
    });
}

}  // namespace history
