/*
 * Wraps SQLite's C calls so that a destructor finalises each prepared statement and each failure
 * comes back as a result code, with SQLite's message in the caller's string. execute prepares the
 * statement, lets one callback bind parameters, and steps to the end, handing every row to a
 * second callback. exec runs text that gives no rows. writeTransaction places a callback between
 * BEGIN IMMEDIATE and COMMIT, or ROLLBACK when anything fails. isBusy reads only the primary code,
 * so a busy or locked file is recognised whatever extended code SQLite gives.
 */
#include "history/HistorySql.h"

#include <sqlite3.h>

namespace history {

Statement::Statement(sqlite3* db, const char* sql) {
    // A failed prepare leaves _statement null, which valid() reports; execute checks it before any
    // bind or step.
    sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr);
}

Statement::~Statement() {
    sqlite3_finalize(_statement);
}

void Statement::bind(int index, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, because bytes is destroyed when this method
    // returns.
    sqlite3_bind_text(_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 number) {
    sqlite3_bind_int64(_statement, index, number);
}

int Statement::step() {
    return sqlite3_step(_statement);
}

QString Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(_statement, column);
    // A NULL column gives a null pointer, which reads as an empty QString; the length comes from
    // sqlite3_column_bytes, not from a terminator.
    return bytes ? QString::fromUtf8(reinterpret_cast<const char*>(bytes),
                                     sqlite3_column_bytes(_statement, column))
                 : QString();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_statement, column) == SQLITE_NULL;
}

qint64 Statement::number(int column) const {
    return sqlite3_column_int64(_statement, column);
}

bool isBusy(int code) {
    // An extended code keeps its primary code in the low byte, so SQLITE_BUSY_SNAPSHOT, for
    // example, still masks to SQLITE_BUSY.
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

int execute(sqlite3* db, const char* sql, QString& problem,
            const std::function<void(Statement&)>& bind,
            const std::function<void(const Statement&)>& row) {
    Statement statement(db, sql);
    if (!statement.valid()) {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
        return sqlite3_errcode(db);
    }
    if (bind) {
        bind(statement);
    }
    int code = statement.step();
    while (code == SQLITE_ROW) {
        if (row) {
            row(statement);
        }
        code = statement.step();
    }
    // Any code other than SQLITE_DONE after the rows, busy included, is returned with its message,
    // so a caller such as UpdateHistory::run can decide to try again.
    if (code != SQLITE_DONE) {
        problem = QString::fromUtf8(sqlite3_errmsg(db));
        return code;
    }
    return SQLITE_OK;
}

int writeTransaction(sqlite3* db, QString& problem, const std::function<int()>& work) {
    // IMMEDIATE takes the write lock at once, so a busy file fails here, before work runs, rather
    // than part way through it.
    int code = exec(db, "BEGIN IMMEDIATE", problem);
    if (code != SQLITE_OK) {
        return code;
    }
    code = work();
    if (code == SQLITE_OK) {
        code = exec(db, "COMMIT", problem);
    }
    if (code != SQLITE_OK) {
        // The rollback's own message is dropped, so problem keeps the reason the work or the
        // commit failed.
        QString ignored;
        exec(db, "ROLLBACK", ignored);
    }
    return code;
}

int exec(sqlite3* db, const char* sql, QString& problem) {
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        // sqlite3_exec's own message is preferred; it is freed below, and sqlite3_free does
        // nothing with a null pointer.
        problem = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    }
    sqlite3_free(message);
    return code;
}

}  // namespace history
