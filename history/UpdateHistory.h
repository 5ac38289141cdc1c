#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace history {

struct FileIdentity;

// A file the update sends, by name and digest text.
struct SentFile {
    QString name;
    QString digest;
};

// What is known when an attempt starts, before the first command that
// changes the printer.
struct AttemptStart {
    QString deviceKey;
    QString model;
    QString printerSerial;
    QString usbLocation;
    QString firmwareBefore;
    SentFile firmware;
    std::vector<SentFile> colorTables;
};

enum class Result { succeeded, failed, cancelled, abandoned };
QString resultName(Result result);
std::optional<Result> resultNamed(const QString& name);

struct AttemptEnd {
    Result result = Result::failed;
    QString message;
    QString firmwareAfter;
    QString colorTablesAfter;
};

// An attempt's ending the history could not take when it came, kept until
// it can (PendingEndings.h).
struct PendingEnding {
    qint64 id = 0;
    // The attempt's printer and start as the history had them, so the ending
    // never closes another attempt of the same number (a history started
    // anew); empty when they could not be read.
    QString deviceKey;
    QString started;
    AttemptEnd end;
    QString ended;
};

struct Attempt {
    qint64 id = 0;
    AttemptStart start;
    QDateTime started;
    // The stored update status the printer left the bus with last.
    std::optional<int> status;
    // None while the attempt is open.
    std::optional<Result> result;
    QString message;
    QString firmwareAfter;
    QString colorTablesAfter;
    QDateTime ended;
    // The attempt's log on disk; empty when it has none.
    QString logFile;
};

// Posted once a damaged file was moved aside and a new history started, on
// the thread that found it, while the history is held: an observer does not
// use the history. Its user information: kDamagedFile, kMovedTo and kText,
// the sentence that tells the user.
inline constexpr QLatin1StringView kMovedAsideNotification{"TBUpdateHistoryMovedAside"};
inline constexpr QLatin1StringView kDamagedFile{"damagedFile"};
inline constexpr QLatin1StringView kMovedTo{"movedTo"};
inline constexpr QLatin1StringView kText{"text"};

// How long a record waits for another program that is writing the file.
struct Patience {
    // The longest single wait inside SQLite before the record steps back.
    std::chrono::milliseconds perTry{500};
    // Everything one record may wait; then it is lost and the next one tries again.
    std::chrono::milliseconds total{4000};
};

// Every update attempt, in an SQLite file. It is a record, never a gate: a
// file that cannot be opened or stays locked is reported once and that call
// does nothing, so the update goes on; the next call tries again. A file
// that is no database is moved aside, never deleted, and a new one started.
// A file that cannot be written (read-only, or its folder is, or the disk is
// full) is still read, so an interrupted update is still seen. Each record
// is committed and synced before the call returns; an ending that cannot be
// is kept beside the file, read as written, and written by the next record
// of any program.
class UpdateHistory {
  public:
    using ProblemReporter = std::function<void(const QString& problem)>;

    // The layout this version writes; a newer file is read and written as it
    // is, never taken back.
    static constexpr int kLayoutVersion = 2;

    // For tests of a history that cannot be written, read when a history is
    // made; never set in use. "full": every write fails as on a full disk.
    // "read-only": the file is opened only to read, as when it cannot be
    // written (for a test that cannot make a file read-only for itself).
    static constexpr const char* kFaultForTestsVariable = "TB_TEST_HISTORY_FAULT";

    // The file under the user's data folder.
    static QString defaultPath();
    // The history the update writes to; opened at the first use. Held by
    // its users while they use it, so a change of path never pulls it away.
    static std::shared_ptr<UpdateHistory> shared();
    // Points shared() at another file from now on (tests).
    static void setSharedPath(const QString& path);

    explicit UpdateHistory(QString path, Patience patience = {});
    ~UpdateHistory();
    UpdateHistory(const UpdateHistory&) = delete;
    UpdateHistory& operator=(const UpdateHistory&) = delete;

    // Told of the first problem only; the log has it either way.
    void setProblemReporter(ProblemReporter reporter);

    // Why no record can be written now, none when one can: the file is
    // opened and a change that alters nothing committed, as a record would
    // be. Not told to the problem reporter; the caller says it.
    std::optional<QString> recordProblem();
    // What an update's question adds when no record can be written now: an
    // update interrupted then cannot be carried on. None when one can.
    std::optional<QString> unrecordedUpdateWarning();

    std::optional<qint64> begin(const AttemptStart& start);
    void setStatus(qint64 id, int status);
    void setLogFile(qint64 id, const QString& path);
    void finish(qint64 id, const AttemptEnd& end);
    // The newest attempt still open for the printer at this device key.
    std::optional<Attempt> openAttempt(const QString& deviceKey);
    // Every attempt still open, newest first.
    std::vector<Attempt> openAttempts();
    // Newest first; all printers, or the one with this serial number.
    std::vector<Attempt> attempts(const std::optional<QString>& printerSerial = std::nullopt);

  private:
    enum class Work { reads, writes };
    // How the file is opened: to write; to read; to read a file whose side
    // files cannot be made, with no locks and no write-ahead log (nothing
    // can write it then either).
    enum class Access { readWrite, readOnly, immutable };

    // The attempts that the condition, with ?1 bound to parameter, admits.
    std::vector<Attempt> selectAttempts(const QString& where,
                                        const std::optional<QString>& parameter);
    // Runs work on the open file, again after a pause while another program
    // holds it, until the patience is spent. Work returns SQLite's code and,
    // when it failed, says why in problem. The problem that stopped it, none
    // when it was done; told to the reporter when reported.
    std::optional<QString> run(Work kind,
                               const std::function<int(sqlite3* db, QString& problem)>& work,
                               bool reported = true);
    int open(QString& problem);
    int connect(Access access, QString& problem);
    // Reads the layout's version and the columns it has.
    int readLayout(QString& problem);
    // Moves the damaged file aside and tells of it; false when it stays.
    bool setAside(const std::optional<FileIdentity>& judged, QString& problem);
    void close();
    void report(const QString& problem);
    // Writes the endings in one transaction; the problem, none once written.
    std::optional<QString> writeEndings(const std::vector<PendingEnding>& endings, bool reported);
    // The attempt's printer and start as the file has them, where it can be read.
    void identify(PendingEnding& ending);
    // Writes the endings kept, here and beside the file, when there are any.
    void settleEndings();
    // The endings kept over what the file says of them.
    void overlayEndings(std::vector<Attempt>& attempts);

    QString _path;
    Patience _patience;
    std::optional<QString> _fault;
    std::mutex _lock;
    sqlite3* _db = nullptr;
    bool _readOnly = false;
    int _layoutVersion = 0;
    bool _hasAttempts = false;
    bool _hasLogColumn = false;
    QString _lastProblem;
    bool _reported = false;
    ProblemReporter _reporter;
    // Kept in this program too, for a file beside that could not be written.
    std::vector<PendingEnding> _pendingEndings;
};

}  // namespace history
