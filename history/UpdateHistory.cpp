#include "history/UpdateHistory.h"

#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>
#include <thread>

#include "history/HistoryFile.h"
#include "history/HistoryLayout.h"
#include "history/HistorySql.h"
#include "platform/foundation/SystemLog.h"

namespace history {
namespace {

// The first pause after another program kept the file past a try, doubled
// after each one up to the longest.
constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{800};

// Write-ahead logging keeps a record's commit to one synced append, cheap
// enough for the main queue; FULL syncs it at every commit, so a record
// written ahead of a command survives a power cut of the computer.
constexpr const char* kJournal = R"(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
)";

constexpr const char* kColumns =
    "id, device_key, model, printer_serial, usb_location, firmware_before, firmware_file, "
    "firmware_digest, color_tables, started, status, result, message, firmware_after, "
    "color_tables_after, ended, log_file";

QString now() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString tablesText(const std::vector<SentFile>& tables) {
    QJsonArray array;
    for (const SentFile& table : tables) {
        array.append(QJsonObject{{"name", table.name}, {"digest", table.digest}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::vector<SentFile> tablesFromText(const QString& text) {
    std::vector<SentFile> tables;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        tables.push_back(
            {value[QLatin1String("name")].toString(), value[QLatin1String("digest")].toString()});
    }
    return tables;
}

std::optional<Result> resultFromName(const QString& name) {
    for (const Result result :
         {Result::succeeded, Result::failed, Result::cancelled, Result::abandoned}) {
        if (resultName(result) == name) {
            return result;
        }
    }
    return std::nullopt;
}

Attempt attemptFromRow(const Statement& row) {
    Attempt attempt;
    attempt.id = row.number(0);
    attempt.start = {row.text(1),
                     row.text(2),
                     row.text(3),
                     row.text(4),
                     row.text(5),
                     SentFile{row.text(6), row.text(7)},
                     tablesFromText(row.text(8))};
    attempt.started = QDateTime::fromString(row.text(9), Qt::ISODateWithMs);
    if (!row.isNull(10)) {
        attempt.status = int(row.number(10));
    }
    attempt.result = resultFromName(row.text(11));
    attempt.message = row.text(12);
    attempt.firmwareAfter = row.text(13);
    attempt.colorTablesAfter = row.text(14);
    attempt.ended = QDateTime::fromString(row.text(15), Qt::ISODateWithMs);
    attempt.logFile = row.text(16);
    return attempt;
}

std::mutex sharedLock;
std::shared_ptr<UpdateHistory> sharedHistory;

}  // namespace

QString resultName(Result result) {
    switch (result) {
        case Result::succeeded:
            return QStringLiteral("succeeded");
        case Result::failed:
            return QStringLiteral("failed");
        case Result::cancelled:
            return QStringLiteral("cancelled");
        case Result::abandoned:
            return QStringLiteral("abandoned");
    }
    return {};
}

QString UpdateHistory::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tbprinters/update-history.sqlite");
}

std::shared_ptr<UpdateHistory> UpdateHistory::shared() {
    const std::lock_guard guard(sharedLock);
    if (!sharedHistory) {
        sharedHistory = std::make_shared<UpdateHistory>(defaultPath());
    }
    return sharedHistory;
}

void UpdateHistory::setSharedPath(const QString& path) {
    const std::lock_guard guard(sharedLock);
    sharedHistory = std::make_shared<UpdateHistory>(path);
}

UpdateHistory::UpdateHistory(QString path, Patience patience)
    : _path(std::move(path)), _patience(patience) {}

UpdateHistory::~UpdateHistory() {
    close();
}

void UpdateHistory::setProblemReporter(ProblemReporter reporter) {
    const std::lock_guard guard(_lock);
    _reporter = std::move(reporter);
}

int UpdateHistory::open(QString& problem) {
    if (_db) {
        return SQLITE_OK;
    }
    if (!makePrivate(_path)) {
        problem = QStringLiteral("its folder cannot be made");
        return SQLITE_CANTOPEN;
    }
    int code = sqlite3_open_v2(QFile::encodeName(_path).constData(), &_db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code != SQLITE_OK) {
        problem = QString::fromUtf8(_db ? sqlite3_errmsg(_db) : sqlite3_errstr(code));
    }
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(_db, int(_patience.perTry.count()));
        code = exec(_db, kJournal, problem);
    }
    if (code == SQLITE_OK) {
        code = upgrade(_db, problem);
    }
    if (code != SQLITE_OK) {
        close();
    }
    return code;
}

void UpdateHistory::close() {
    if (!_db) {
        return;
    }
    // Every statement is finalised where it ran; a refusal here is a leak.
    if (sqlite3_close(_db) != SQLITE_OK) {
        platform::NSLog(QStringLiteral("The update history %1 cannot be closed (%2).")
                            .arg(_path, QString::fromUtf8(sqlite3_errmsg(_db))));
    }
    _db = nullptr;
}

void UpdateHistory::run(const std::function<int(sqlite3* db, QString& problem)>& work) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + _patience.total;
    auto pause = kFirstPause;
    for (;;) {
        QString problem;
        int code = open(problem);
        if (code == SQLITE_OK) {
            // The last try waits no longer than the patience left.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            sqlite3_busy_timeout(
                _db, int(std::clamp(left, std::chrono::milliseconds(1), _patience.perTry).count()));
            code = work(_db, problem);
        }
        if (code == SQLITE_OK) {
            _lastProblem.clear();
            return;
        }
        if (isBusy(code) && Clock::now() + pause < deadline) {
            platform::NSLog(
                QStringLiteral("The update history %1 is busy (%2); trying again in %3 ms.")
                    .arg(_path, problem)
                    .arg(pause.count()));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        if (isBusy(code)) {
            report(QStringLiteral("The update history %1 is still busy (%2); this record is lost, "
                                  "and the next one tries again.")
                       .arg(_path, problem));
        } else {
            // A damaged, replaced or vanished file is opened afresh next time.
            close();
            report(QStringLiteral(
                       "The update history %1 cannot be used (%2); updates go on without it.")
                       .arg(_path, problem));
        }
        return;
    }
}

void UpdateHistory::report(const QString& problem) {
    // A file that stays unusable is told once, not at every record.
    if (problem != _lastProblem) {
        platform::NSLog(problem);
        _lastProblem = problem;
    }
    if (_reporter && !_reported) {
        _reported = true;
        _reporter(problem);
    }
}

std::optional<qint64> UpdateHistory::begin(const AttemptStart& start) {
    const std::lock_guard guard(_lock);
    std::optional<qint64> id;
    run([&](sqlite3* db, QString& problem) {
        const int code =
            execute(db,
                    "INSERT INTO attempts (device_key, model, printer_serial, usb_location, "
                    "firmware_before, firmware_file, firmware_digest, color_tables, started) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                    problem, [&start](Statement& insert) {
                        insert.bind(1, start.deviceKey);
                        insert.bind(2, start.model);
                        insert.bind(3, start.printerSerial);
                        insert.bind(4, start.usbLocation);
                        insert.bind(5, start.firmwareBefore);
                        insert.bind(6, start.firmware.name);
                        insert.bind(7, start.firmware.digest);
                        insert.bind(8, tablesText(start.colorTables));
                        insert.bind(9, now());
                    });
        if (code == SQLITE_OK) {
            id = sqlite3_last_insert_rowid(db);
        }
        return code;
    });
    return id;
}

void UpdateHistory::setStatus(qint64 id, int status) {
    const std::lock_guard guard(_lock);
    run([&](sqlite3* db, QString& problem) {
        return execute(db, "UPDATE attempts SET status = ?1 WHERE id = ?2", problem,
                       [&](Statement& update) {
                           update.bind(1, qint64(status));
                           update.bind(2, id);
                       });
    });
}

void UpdateHistory::setLogFile(qint64 id, const QString& path) {
    const std::lock_guard guard(_lock);
    run([&](sqlite3* db, QString& problem) {
        return execute(db, "UPDATE attempts SET log_file = ?1 WHERE id = ?2", problem,
                       [&](Statement& update) {
                           update.bind(1, path);
                           update.bind(2, id);
                       });
    });
}

void UpdateHistory::finish(qint64 id, const AttemptEnd& end) {
    const std::lock_guard guard(_lock);
    run([&](sqlite3* db, QString& problem) {
        return execute(db,
                       "UPDATE attempts SET result = ?1, message = ?2, firmware_after = ?3, "
                       "color_tables_after = ?4, ended = ?5 WHERE id = ?6 AND result IS NULL",
                       problem, [&](Statement& update) {
                           update.bind(1, resultName(end.result));
                           update.bind(2, end.message);
                           update.bind(3, end.firmwareAfter);
                           update.bind(4, end.colorTablesAfter);
                           update.bind(5, now());
                           update.bind(6, id);
                       });
    });
}

std::optional<Attempt> UpdateHistory::openAttempt(const QString& deviceKey) {
    const std::lock_guard guard(_lock);
    std::optional<Attempt> found;
    const QByteArray sql = QStringLiteral(
                               "SELECT %1 FROM attempts WHERE device_key = ?1 AND "
                               "result IS NULL ORDER BY id DESC LIMIT 1")
                               .arg(QLatin1String(kColumns))
                               .toUtf8();
    run([&](sqlite3* db, QString& problem) {
        found.reset();
        return execute(
            db, sql.constData(), problem,
            [&deviceKey](Statement& select) { select.bind(1, deviceKey); },
            [&found](const Statement& row) { found = attemptFromRow(row); });
    });
    return found;
}

std::vector<Attempt> UpdateHistory::attempts(const std::optional<QString>& printerSerial) {
    return selectAttempts(QStringLiteral("?1 IS NULL OR printer_serial = ?1 COLLATE NOCASE"),
                          printerSerial);
}

std::vector<Attempt> UpdateHistory::openAttempts() {
    return selectAttempts(QStringLiteral("result IS NULL"), std::nullopt);
}

std::vector<Attempt> UpdateHistory::selectAttempts(const QString& where,
                                                   const std::optional<QString>& parameter) {
    const std::lock_guard guard(_lock);
    std::vector<Attempt> found;
    const QByteArray sql = QStringLiteral("SELECT %1 FROM attempts WHERE %2 ORDER BY id DESC")
                               .arg(QLatin1String(kColumns), where)
                               .toUtf8();
    run([&](sqlite3* db, QString& problem) {
        // A try that stepped back may have read some rows already.
        found.clear();
        return execute(
            db, sql.constData(), problem,
            [&parameter](Statement& select) {
                if (parameter) {
                    select.bind(1, *parameter);
                }
            },
            [&found](const Statement& row) { found.push_back(attemptFromRow(row)); });
    });
    return found;
}

}  // namespace history
