#pragma once

#include <QString>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// SQLite as the update history speaks it.
namespace history {

// One prepared statement, finalised on every way out.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return _statement != nullptr; }
    void bind(int index, const QString& text);
    void bind(int index, qint64 number);
    int step();
    QString text(int column) const;
    bool isNull(int column) const;
    qint64 number(int column) const;

  private:
    sqlite3_stmt* _statement = nullptr;
};

// Another program holds the file.
bool isBusy(int code);

// Runs sql to its end, each row to row; the statement is finalised before
// this returns, whatever the outcome, so the connection can always close.
int execute(sqlite3* db, const char* sql, QString& problem,
            const std::function<void(Statement&)>& bind = {},
            const std::function<void(const Statement&)>& row = {});

// Runs statements that give no rows.
int exec(sqlite3* db, const char* sql, QString& problem);

// Runs work inside a write transaction: committed when work answers
// SQLITE_OK, rolled back otherwise, so a failure leaves the file as it was.
int writeTransaction(sqlite3* db, QString& problem, const std::function<int()>& work);

}  // namespace history
