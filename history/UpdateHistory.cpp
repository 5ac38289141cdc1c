/*
 * Records firmware update attempts in an SQLite file, one row per attempt, opened on first use and
 * shared within the process through shared(). Every public call takes _lock and goes through run.
 * run opens the file if needed, retries busy work with doubling pauses until the patience runs
 * out, and reports any other failure before closing the connection so the next call opens it
 * again. open falls back from read-write to read-only to immutable access and sets a damaged file
 * aside; connect applies the journal settings and upgrades the layout. Endings the file cannot
 * take are kept in memory and in the side file. settleEndings writes them before the next begin,
 * setStatus, setLogFile or finish, and overlayEndings lays them over every read.
 */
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
#include "history/PendingEndings.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"

namespace history {
namespace {

// The first pause after another program kept the file past a try, doubled
// after each one up to the longest.
constexpr std::chrono::milliseconds kFirstPause{50};
// The pause goes 50, 100, 200, 400, 800 ms and then stays at 800.
constexpr std::chrono::milliseconds kLongestPause{800};

// Write-ahead logging keeps a record's commit to one synced append, cheap
// enough for the main queue; FULL syncs it at every commit, so a record
// written ahead of a command survives a power cut of the computer.
constexpr const char* kJournal = R"(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = FULL;
)";

// The order must match the indexes attemptFromRow reads, 0 for id through 16 for log_file;
// selectAttempts swaps log_file for NULL on a file without that column, which keeps every index in
// place.
constexpr const char* kColumns =
    "id, device_key, model, printer_serial, usb_location, firmware_before, firmware_file, "
    "firmware_digest, color_tables, started, status, result, message, firmware_after, "
    "color_tables_after, ended, log_file";

QString now() {
    // Every time written to the file is UTC text with milliseconds, which is the same form
    // attemptFromRow and overlayEndings parse back.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString tablesText(const std::vector<SentFile>& tables) {
    QJsonArray array;
    for (const SentFile& table : tables) {
        array.append(QJsonObject{{"name", table.name}, {"digest", table.digest}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty array, so the attempt simply lists no tables.
std::vector<SentFile> tablesFromText(const QString& text) {
    std::vector<SentFile> tables;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        tables.push_back(
            {value[QLatin1String("name")].toString(), value[QLatin1String("digest")].toString()});
    }
    return tables;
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
    // status stays NULL until setStatus runs; checking first keeps the optional empty, where
    // number would read NULL as 0.
    if (!row.isNull(10)) {
        attempt.status = int(row.number(10));
    }
    // An attempt with no ending has NULL here, which reads as empty text; resultNamed knows no
    // such name, so result stays empty.
    attempt.result = resultNamed(row.text(11));
    attempt.message = row.text(12);
    attempt.firmwareAfter = row.text(13);
    attempt.colorTablesAfter = row.text(14);
    attempt.ended = QDateTime::fromString(row.text(15), Qt::ISODateWithMs);
    attempt.logFile = row.text(16);
    return attempt;
}

std::mutex sharedLock;
std::shared_ptr<UpdateHistory> sharedHistory;

bool isDamaged(int code) {
    // Masked to the primary code, as isBusy does.
    return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
}

// The file or its folder cannot be written, or the disk is full: the
// write-ahead log's side files cannot be made, or the file cannot be opened
// to write.
bool cannotWrite(int code) {
    const int primary = code & 0xff;
    // The shared-memory codes are compared whole, because their primary IOERR also covers failures
    // that have nothing to do with writing.
    return primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY || primary == SQLITE_PERM ||
           code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE ||
           code == SQLITE_IOERR_SHMMAP;
}

// SQLite's form of a file name in a URI: every byte but the plain ones escaped.
QByteArray fileUri(const QString& path, const char* query) {
    // The query goes on after the escaping, so its ? and = keep their meaning; "/" stays unescaped
    // as the path separator.
    return QByteArray("file:") + QFile::encodeName(path).toPercentEncoding("/") + query;
}

// The values of the test fault variable: "full" makes every write fail as if the disk were full,
// and "read-only" opens for reading from the first try.
const QString kFaultFull = QStringLiteral("full");
const QString kFaultReadOnly = QStringLiteral("read-only");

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
    // The four named results all return above; any other value gives an empty name.
    return {};
}

std::optional<Result> resultNamed(const QString& name) {
    // Inverts resultName by trying each result in turn; a name none of them gives returns nullopt.
    for (const Result result :
         {Result::succeeded, Result::failed, Result::cancelled, Result::abandoned}) {
        if (resultName(result) == name) {
            return result;
        }
    }
    return std::nullopt;
}

QString UpdateHistory::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tbprinters/update-history.sqlite");
}

std::shared_ptr<UpdateHistory> UpdateHistory::shared() {
    const std::lock_guard guard(sharedLock);
    // Made on first use under sharedLock, so callers that arrive together share one object.
    if (!sharedHistory) {
        sharedHistory = std::make_shared<UpdateHistory>(defaultPath());
    }
    return sharedHistory;
}

void UpdateHistory::setSharedPath(const QString& path) {
    const std::lock_guard guard(sharedLock);
    // Replaces the shared history; a caller that still holds the old pointer keeps using that
    // object until it lets go.
    sharedHistory = std::make_shared<UpdateHistory>(path);
}

UpdateHistory::UpdateHistory(QString path, Patience patience)
    : _path(std::move(path)), _patience(patience) {
    if (qEnvironmentVariableIsSet(kFaultForTestsVariable)) {
        _fault = qEnvironmentVariable(kFaultForTestsVariable);
    }
}

UpdateHistory::~UpdateHistory() {
    close();
}

void UpdateHistory::setProblemReporter(ProblemReporter reporter) {
    const std::lock_guard guard(_lock);
    _reporter = std::move(reporter);
}

int UpdateHistory::open(QString& problem) {
    // An open connection is reused, whatever access it was opened with.
    if (_db) {
        return SQLITE_OK;
    }
    if (!makePrivate(_path)) {
        problem = QStringLiteral("its folder cannot be made");
        return SQLITE_CANTOPEN;
    }
    const Access first = _fault == kFaultReadOnly ? Access::readOnly : Access::readWrite;
    // The identity is taken before connecting, so setAside moves only the file judged damaged, not
    // one another program has put at the path since.
    const std::optional<FileIdentity> judged = identityOf(_path);
    int code = connect(first, problem);
    // The damaged file is moved aside, its folder made again, and a fresh file created at the same
    // path.
    if (isDamaged(code) && setAside(judged, problem)) {
        makePrivate(_path);
        code = connect(first, problem);
    }
    // What cannot be written is still read: the attempts, and among them an
    // update that was interrupted.
    if (cannotWrite(code)) {
        // The first problem is kept so the caller learns why writing failed, not why the fallbacks
        // failed as well.
        const QString asked = problem;
        if (first == Access::readWrite) {
            code = connect(Access::readOnly, problem);
        }
        if (cannotWrite(code)) {
            // Immutable access reads without locks or the log's side files, for a folder where
            // even those cannot be made.
            code = connect(Access::immutable, problem);
        }
        if (code != SQLITE_OK) {
            problem = asked;
        }
    }
    return code;
}

int UpdateHistory::connect(Access access, QString& problem) {
    QByteArray name = QFile::encodeName(_path);
    // FULLMUTEX serialises use of the connection across threads.
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (access) {
        case Access::readWrite:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case Access::readOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Access::immutable:
            flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
            name = fileUri(_path, "?immutable=1");
            break;
    }
    // sqlite3_open_v2 can hand back a connection even when it fails; close() releases it.
    int code = sqlite3_open_v2(name.constData(), &_db, flags, nullptr);
    if (code != SQLITE_OK) {
        problem = QString::fromUtf8(_db ? sqlite3_errmsg(_db) : sqlite3_errstr(code));
        close();
        return code;
    }
    sqlite3_extended_result_codes(_db, 1);
    // Each busy wait is first bounded by the patience per try; run shortens it as the deadline
    // nears.
    sqlite3_busy_timeout(_db, int(_patience.perTry.count()));
    // SQLite opens a file it may not write only to read, whatever was asked.
    _readOnly = sqlite3_db_readonly(_db, "main") == 1;
    if (!_readOnly) {
        // The log mode and sync level are set only where the file can be written.
        code = exec(_db, kJournal, problem);
    }
    if (code == SQLITE_OK) {
        code = readLayout(problem);
    }
    if (code == SQLITE_OK && !_readOnly) {
        QString refused = QString::fromUtf8(sqlite3_errstr(SQLITE_FULL));
        // Under the full fault, a file with an older layout acts as if its upgrade ran out of
        // space.
        const int upgraded = _fault == kFaultFull && _layoutVersion < kLayoutVersion
                                 ? SQLITE_FULL
                                 : upgrade(_db, refused);
        // A busy upgrade fails the open, so run tries again; any other failed upgrade keeps the
        // connection and reads the old layout.
        if (isBusy(upgraded)) {
            code = upgraded;
            problem = refused;
        } else if (upgraded != SQLITE_OK) {
            // Its attempts are still read, in the layout it has.
            platform::NSLog(QStringLiteral("The update history %1 cannot take this version's "
                                           "layout (%2); it is read as it is.")
                                .arg(_path, refused));
        } else {
            // Read again so that _hasAttempts and _hasLogColumn describe the upgraded tables.
            code = readLayout(problem);
        }
    }
    // A busy file is not logged here; run logs each retry itself.
    if (code != SQLITE_OK && !isBusy(code)) {
        platform::NSLog(QStringLiteral("The update history %1 cannot be opened %2 (%3).")
                            .arg(_path,
                                 access == Access::readWrite  ? QStringLiteral("to write")
                                 : access == Access::readOnly ? QStringLiteral("to read")
                                                              : QStringLiteral("as it is"),
                                 problem));
    }
    if (code != SQLITE_OK) {
        close();
    } else if (_readOnly) {
        platform::NSLog(QStringLiteral("The update history %1 is read only; no record can be "
                                       "written to it.")
                            .arg(_path));
    }
    return code;
}

int UpdateHistory::readLayout(QString& problem) {
    // Reset first, because a new connection may find different tables.
    _hasAttempts = false;
    _hasLogColumn = false;
    const int code = layoutVersion(_db, _layoutVersion, problem);
    if (code != SQLITE_OK) {
        return code;
    }
    return execute(_db, "SELECT name FROM pragma_table_info('attempts')", problem, {},
                   [this](const Statement& row) {
                       _hasAttempts = true;
                       _hasLogColumn = _hasLogColumn || row.text(0) == QLatin1String("log_file");
                   });
}

bool UpdateHistory::setAside(const std::optional<FileIdentity>& judged, QString& problem) {
    // Without an identity taken before the open, nothing is moved.
    if (!judged) {
        return false;
    }
    const MovedAside moved = moveAside(_path, *judged);
    switch (moved.outcome) {
        case MovedAside::Outcome::replaced:
            // Returns true with no log or notification, so open connects again.
            return true;
        case MovedAside::Outcome::failed:
            problem =
                QStringLiteral("%1; it cannot be moved aside (%2)").arg(problem, moved.problem);
            return false;
        case MovedAside::Outcome::moved:
            break;
    }
    // The English text goes to the log, and the notification carries its localized form with the
    // same three arguments.
    const QString english = QStringLiteral(
        "The update history %1 was damaged (%2): it was moved to %3, and a new history was "
        "started.");
    platform::NSLog(english.arg(_path, problem, moved.movedTo));
    platform::NotificationCenter::defaultCenter().post(
        kMovedAsideNotification, {},
        {{kDamagedFile, _path},
         {kMovedTo, moved.movedTo},
         {kText, platform::localized(english).arg(_path, problem, moved.movedTo)}});
    return true;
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

std::optional<QString> UpdateHistory::run(
    Work kind, const std::function<int(sqlite3* db, QString& problem)>& work, bool reported) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once per call and covers every try, its opens included.
    const auto deadline = Clock::now() + _patience.total;
    auto pause = kFirstPause;
    for (;;) {
        QString problem;
        int code = open(problem);
        // The full fault fails writes only after the open has succeeded, so reads still work.
        if (code == SQLITE_OK && kind == Work::writes && _fault == kFaultFull) {
            code = SQLITE_FULL;
            problem = QString::fromUtf8(sqlite3_errstr(code));
        } else if (code == SQLITE_OK) {
            // The last try waits no longer than the patience left.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // For example, with perTry at 2000 ms and 300 ms left, the timeout is 300; once the
            // deadline has passed it is 1 ms, never 0, which would turn SQLite's busy handler off.
            sqlite3_busy_timeout(
                _db, int(std::clamp(left, std::chrono::milliseconds(1), _patience.perTry).count()));
            code = work(_db, problem);
        }
        if (code == SQLITE_OK) {
            _lastProblem.clear();
            return std::nullopt;
        }
        // Another try is made only if it can start before the deadline, so the total wait stays
        // within _patience.total.
        if (isBusy(code) && Clock::now() + pause < deadline) {
            platform::NSLog(
                QStringLiteral("The update history %1 is busy (%2); trying again in %3 ms.")
                    .arg(_path, problem)
                    .arg(pause.count()));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        QString text;
        if (isBusy(code)) {
            text = QStringLiteral(
                       "The update history %1 is still busy (%2); this record is lost, and the "
                       "next one tries again.")
                       .arg(_path, problem);
        } else {
            // A damaged, replaced or vanished file, or one that may be
            // writable again, is opened afresh next time.
            close();
            text = QStringLiteral(
                       "The update history %1 cannot be used (%2); updates go on without it.")
                       .arg(_path, problem);
        }
        // reported sends the text through report, which logs it only when it changes and calls the
        // reporter once; otherwise it is logged every time.
        if (reported) {
            report(text);
        } else {
            platform::NSLog(text);
        }
        return problem;
    }
}

void UpdateHistory::report(const QString& problem) {
    // A file that stays unusable is told once, not at every record.
    if (problem != _lastProblem) {
        platform::NSLog(problem);
        _lastProblem = problem;
    }
    // _reported is never reset, so the reporter hears the first problem passed to report and no
    // later one.
    if (_reporter && !_reported) {
        _reported = true;
        _reporter(problem);
    }
}

// Tests the file by committing a write that changes nothing; nullopt means a record can be written
// now.
std::optional<QString> UpdateHistory::recordProblem() {
    const std::lock_guard guard(_lock);
    return run(
        Work::writes,
        [](sqlite3* db, QString& problem) {
            // The version it has, written again: a whole commit, synced,
            // that changes nothing.
            return writeTransaction(db, problem, [&] {
                int version = 0;
                const int code = layoutVersion(db, version, problem);
                return code == SQLITE_OK ? setLayoutVersion(db, version, problem) : code;
            });
        },
        false);
}

std::optional<QString> UpdateHistory::unrecordedUpdateWarning() {
    const std::optional<QString> problem = recordProblem();
    if (!problem) {
        return std::nullopt;
    }
    // The sentence is localized first, and the path and problem are put in after.
    return platform::localized(QStringLiteral("The update history %1 cannot be written (%2): if "
                                              "this update is interrupted, it cannot be carried "
                                              "on."))
        .arg(_path, *problem);
}

std::optional<qint64> UpdateHistory::begin(const AttemptStart& start) {
    const std::lock_guard guard(_lock);
    // Kept endings are written first, so an older attempt is closed in the file before this record
    // lands.
    settleEndings();
    std::optional<qint64> id;
    run(Work::writes, [&](sqlite3* db, QString& problem) {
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
            // The row id of the insert; when run fails, id stays empty and so does the return.
            id = sqlite3_last_insert_rowid(db);
        }
        return code;
    });
    return id;
}

void UpdateHistory::setStatus(qint64 id, int status) {
    const std::lock_guard guard(_lock);
    settleEndings();
    run(Work::writes, [&](sqlite3* db, QString& problem) {
        return execute(db, "UPDATE attempts SET status = ?1 WHERE id = ?2", problem,
                       [&](Statement& update) {
                           update.bind(1, qint64(status));
                           update.bind(2, id);
                       });
    });
}

void UpdateHistory::setLogFile(qint64 id, const QString& path) {
    const std::lock_guard guard(_lock);
    settleEndings();
    run(Work::writes, [&](sqlite3* db, QString& problem) {
        return execute(db, "UPDATE attempts SET log_file = ?1 WHERE id = ?2", problem,
                       [&](Statement& update) {
                           update.bind(1, path);
                           update.bind(2, id);
                       });
    });
}

void UpdateHistory::finish(qint64 id, const AttemptEnd& end) {
    const std::lock_guard guard(_lock);
    settleEndings();
    // deviceKey and started begin empty, and with an empty key writeEnding matches on the id
    // alone.
    PendingEnding ending{id, {}, {}, end, now()};
    const std::optional<QString> problem = writeEndings({ending}, false);
    if (!problem) {
        return;
    }
    // Never left open: kept, read as written, and written by the next
    // record. Beside the file only with the attempt it closes, which a
    // history started anew could give the same number.
    identify(ending);
    _pendingEndings.push_back(ending);
    const QString beside = pendingEndingsPath(_path);
    // Without a device key the ending would match any attempt with its id, so it is kept only in
    // this program's memory.
    const bool kept = !ending.deviceKey.isEmpty() && keepPendingEnding(beside, ending);
    report(kept ? QStringLiteral("The update history %1 cannot take the update's ending now (%2); "
                                 "it is kept in %3 and written by the next record.")
                      .arg(_path, *problem, beside)
                : QStringLiteral("The update history %1 cannot take the update's ending now "
                                 "(%2); this program writes it with its next record.")
                      .arg(_path, *problem));
}

namespace {

// Closes the attempt the ending is for, when it is still open and still the
// one the ending was kept for.
int writeEnding(sqlite3* db, const PendingEnding& ending, QString& problem) {
    // result IS NULL makes writing an ending twice harmless: the second update finds no open row
    // and changes nothing.
    return execute(db,
                   "UPDATE attempts SET result = ?1, message = ?2, firmware_after = ?3, "
                   "color_tables_after = ?4, ended = ?5 WHERE id = ?6 AND result IS NULL AND "
                   "(?7 = '' OR (device_key = ?7 AND started = ?8))",
                   problem, [&ending](Statement& update) {
                       update.bind(1, resultName(ending.end.result));
                       update.bind(2, ending.end.message);
                       update.bind(3, ending.end.firmwareAfter);
                       update.bind(4, ending.end.colorTablesAfter);
                       update.bind(5, ending.ended);
                       update.bind(6, ending.id);
                       update.bind(7, ending.deviceKey);
                       update.bind(8, ending.started);
                   });
}

}  // namespace

std::optional<QString> UpdateHistory::writeEndings(const std::vector<PendingEnding>& endings,
                                                   bool reported) {
    return run(
        Work::writes,
        [&](sqlite3* db, QString& problem) {
            // All endings go in one transaction, so if one fails they all roll back and the whole
            // list can be tried again.
            return writeTransaction(db, problem, [&] {
                for (const PendingEnding& ending : endings) {
                    if (const int code = writeEnding(db, ending, problem); code != SQLITE_OK) {
                        return code;
                    }
                }
                return SQLITE_OK;
            });
        },
        reported);
}

void UpdateHistory::identify(PendingEnding& ending) {
    run(
        Work::reads,
        [&ending](sqlite3* db, QString& problem) {
            return execute(
                db, "SELECT device_key, started FROM attempts WHERE id = ?1", problem,
                [&ending](Statement& select) { select.bind(1, ending.id); },
                [&ending](const Statement& row) {
                    ending.deviceKey = row.text(0);
                    ending.started = row.text(1);
                });
        },
        false);
}

void UpdateHistory::settleEndings() {
    const QString beside = pendingEndingsPath(_path);
    // Nothing is kept in memory or beside the file, so there is nothing to write.
    if (_pendingEndings.empty() && !anyPendingEnding(beside)) {
        return;
    }
    bool written = false;
    writePendingEndings(beside, [&](const std::vector<PendingEnding>& kept) {
        std::vector<PendingEnding> all = kept;
        all.insert(all.end(), _pendingEndings.begin(), _pendingEndings.end());
        // written is true only when both the side file's endings and the in-memory ones are
        // committed, and only then is the side file emptied.
        written = !writeEndings(all, false);
        return written;
    });
    if (written) {
        // The memory is cleared only on success; otherwise these endings are tried again with the
        // next record.
        _pendingEndings.clear();
    }
}

void UpdateHistory::overlayEndings(std::vector<Attempt>& attempts) {
    const QString beside = pendingEndingsPath(_path);
    // An ending can be both in memory and on disk; find_if takes the first match, and the
    // in-memory copies come first.
    std::vector<PendingEnding> kept = _pendingEndings;
    if (anyPendingEnding(beside)) {
        const std::vector<PendingEnding> onDisk = pendingEndings(beside);
        kept.insert(kept.end(), onDisk.begin(), onDisk.end());
    }
    for (Attempt& attempt : attempts) {
        const auto ending = std::find_if(kept.begin(), kept.end(), [&attempt](const auto& one) {
            // An ending that carries a device key matches only the attempt with the same key and
            // start time, so a history started anew that reuses the id is not closed by it; times
            // are compared as QDateTime.
            return one.id == attempt.id &&
                   (one.deviceKey.isEmpty() ||
                    (one.deviceKey == attempt.start.deviceKey &&
                     QDateTime::fromString(one.started, Qt::ISODateWithMs) == attempt.started));
        });
        // An attempt that already has a result from the file keeps that result.
        if (attempt.result || ending == kept.end()) {
            continue;
        }
        attempt.result = ending->end.result;
        attempt.message = ending->end.message;
        attempt.firmwareAfter = ending->end.firmwareAfter;
        attempt.colorTablesAfter = ending->end.colorTablesAfter;
        attempt.ended = QDateTime::fromString(ending->ended, Qt::ISODateWithMs);
    }
}

std::optional<Attempt> UpdateHistory::openAttempt(const QString& deviceKey) {
    std::vector<Attempt> open =
        selectAttempts(QStringLiteral("device_key = ?1 AND result IS NULL"), deviceKey);
    // Attempts the query found open may be closed now by an overlaid ending; they are dropped, and
    // front() is the highest id, since rows come newest first.
    std::erase_if(open, [](const Attempt& attempt) { return attempt.result.has_value(); });
    return open.empty() ? std::nullopt : std::optional<Attempt>(std::move(open.front()));
}

std::vector<Attempt> UpdateHistory::attempts(const std::optional<QString>& printerSerial) {
    // With no serial nothing is bound, so ?1 is NULL and every row matches; serials are compared
    // without regard to case.
    return selectAttempts(QStringLiteral("?1 IS NULL OR printer_serial = ?1 COLLATE NOCASE"),
                          printerSerial);
}

std::vector<Attempt> UpdateHistory::openAttempts() {
    std::vector<Attempt> open = selectAttempts(QStringLiteral("result IS NULL"), std::nullopt);
    std::erase_if(open, [](const Attempt& attempt) { return attempt.result.has_value(); });
    return open;
}

std::vector<Attempt> UpdateHistory::selectAttempts(const QString& where,
                                                   const std::optional<QString>& parameter) {
    const std::lock_guard guard(_lock);
    std::vector<Attempt> found;
    run(Work::reads, [&](sqlite3* db, QString& problem) {
        // A try that stepped back may have read some rows already.
        found.clear();
        // A file not yet given its layout, because it cannot be written,
        // has what it has.
        if (!_hasAttempts) {
            return SQLITE_OK;
        }
        QString columns = QLatin1String(kColumns);
        if (!_hasLogColumn) {
            // NULL keeps log_file's position, so the column indexes stay the same.
            columns.replace(QLatin1String("log_file"), QLatin1String("NULL"));
        }
        // where is inserted as text and parameter is the only value bound, always as ?1.
        const QByteArray sql = QStringLiteral("SELECT %1 FROM attempts WHERE %2 ORDER BY id DESC")
                                   .arg(columns, where)
                                   .toUtf8();
        return execute(
            db, sql.constData(), problem,
            [&parameter](Statement& select) {
                if (parameter) {
                    select.bind(1, *parameter);
                }
            },
            [&found](const Statement& row) { found.push_back(attemptFromRow(row)); });
    });
    // Applied to whatever found holds, so endings still waiting to be written appear as though
    // they were recorded.
    overlayEndings(found);
    return found;
}

}  // namespace history
