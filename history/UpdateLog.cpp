/*
 * Keeps one open log file per device key in a process-wide map under a single mutex, and installs
 * record as the system log recorder so system log lines land in those files. begin makes a new
 * file in a folder only the user can reach, writes its head and prunes old files. resume reopens a
 * log after the program starts again, frame appends a hex dump, and end writes the ending and
 * closes the file. A line goes to one log when the calling queue was tagged with that device key,
 * and to every open log otherwise. Each log stops growing past kLogLimitBytes.
 */
#include "history/UpdateLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <set>

#include "Version.h"
#include "history/ReportText.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/WriteAll.h"
#include "support/InertText.h"
#include "support/KOVRIN_Log.h"

namespace UpdateLog {
namespace {

// The queue tag: the address of a private byte; its value, a device key.
const char kQueueTag = 0;

// written counts the bytes in the file, taken from the file size on resume, against
// kLogLimitBytes. Once full is set, every later write to this log is dropped.
struct OpenLog {
    QString path;
    int descriptor = -1;
    qint64 written = 0;
    bool full = false;
};

struct Logs {
    std::mutex mutex;
    std::map<QString, OpenLog> open;  // by device key
    // The keys queues are tagged with; a tag points into this set for good.
    std::set<QString> tagKeys;
};

Logs& logs() {
    // Never destroyed: a printer's queue may still log while the process exits.
    static Logs& all = *new Logs;
    return all;
}

// Lines of one message, each a system log line of its own, so no message can
// forge a line of another.
QByteArray linesOf(const QString& message) {
    // A trailing newline would leave an empty last piece. Dropping it makes "a\nb\n" two lines,
    // not three, while "" and "\n" still give one empty line.
    QStringList pieces = message.split(QLatin1Char('\n'));
    if (pieces.size() > 1 && pieces.last().isEmpty()) {
        pieces.removeLast();
    }
    QString text;
    for (const QString& piece : pieces) {
        text += platform::systemLogLine(inertText(piece)) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// The caller holds the logs mutex. A write that would pass the limit is dropped as a whole, and
// the notice line replaces it uncounted. Example: with 1,048,000 bytes written, 1,000 more gives
// 1,049,000 > 1,048,576, so the log becomes full.
void writeLocked(OpenLog& log, const QByteArray& bytes) {
    if (log.full) {
        return;
    }
    if (log.written + bytes.size() > kLogLimitBytes) {
        log.full = true;
        platform::writeAll(log.descriptor,
                           linesOf(QStringLiteral("the rest of this update's log is left out: "
                                                  "the log has reached its limit")));
        return;
    }
    platform::writeAll(log.descriptor, bytes);
    log.written += bytes.size();
}

void record(const QString& message) {
    const auto* tagged =
        static_cast<const QString*>(platform::DispatchQueue::getSpecific(&kQueueTag));
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    if (all.open.empty()) {
        return;
    }
    const QByteArray bytes = linesOf(message);
    if (tagged != nullptr) {
        if (const auto log = all.open.find(*tagged); log != all.open.end()) {
            writeLocked(log->second, bytes);
        }
        return;
    }
    for (auto& [key, log] : all.open) {
        writeLocked(log, bytes);
    }
}

// A folder of the user's own, not a link: only such a folder has its mode
// set, so a link planted in its place changes nothing it points at.
bool ownFolder(const QString& path) {
    // lstat does not follow links, so a link to a folder fails S_ISDIR. A folder owned by another
    // user fails the uid test.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid();
}

bool makeFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    // The folder and the program's state folder above it are the user's alone.
    for (const QString& folder : {path, QFileInfo(path).path()}) {
        if (!ownFolder(folder)) {
            platform::NSLog(QStringLiteral("The log folder %1 is a link or another user's; no "
                                           "update log is written there.")
                                .arg(folder));
            return false;
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    return true;
}

// Only ASCII letters, digits, '-' and '_' are kept; every other character becomes '_'. Example:
// "AB 12/é" gives "AB_12__". Empty text gives "unknown", and the result is cut to 64 characters.
QString fileNameSafe(const QString& text) {
    QString safe;
    for (const QChar c : text) {
        safe += (c.unicode() < 0x80 &&
                 (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
                    ? c
                    : QLatin1Char('_');
    }
    return safe.isEmpty() ? QStringLiteral("unknown") : safe.left(64);
}

// A new file of the user's alone; a name taken in the same millisecond gets a
// number after the time, so names still sort oldest first (".02" after "-").
std::optional<std::pair<QString, int>> createLogFile(const QString& folderPath,
                                                     const QString& serial) {
    const QString time =
        folderPath + QLatin1Char('/') +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const QString rest = QLatin1Char('-') + fileNameSafe(serial) + QStringLiteral(".log");
    // O_EXCL never reuses an existing file, and O_NOFOLLOW refuses a link at the path. Only EEXIST
    // tries the next suffix, up to ".99"; any other error gives up at once.
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString path =
            time +
            (attempt > 1 ? QStringLiteral(".%1").arg(attempt, 2, 10, QLatin1Char('0'))
                         : QString()) +
            rest;
        const int descriptor =
            ::open(QFile::encodeName(path).constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor >= 0) {
            ::fchmod(descriptor, 0600);
            return std::pair{path, descriptor};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return std::nullopt;
}

// Oldest first, the open ones spared, until both bounds hold.
void pruneLocked(const Logs& all) {
    // Called under the logs mutex. Files sort by name, which is oldest first since names begin
    // with the UTC time. Open logs and files that fail to delete are skipped without lowering the
    // totals, so the bounds may still be exceeded when the loop ends.
    std::set<QString> open;
    for (const auto& [key, log] : all.open) {
        open.insert(log.path);
    }
    const QFileInfoList files =
        QDir(folder()).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    qint64 bytes = 0;
    for (const QFileInfo& file : files) {
        bytes += file.size();
    }
    qsizetype count = files.size();
    for (const QFileInfo& file : files) {
        if (count <= kKeptLogs && bytes <= kKeptBytes) {
            break;
        }
        if (open.count(file.absoluteFilePath()) != 0 || !QFile::remove(file.absoluteFilePath())) {
            continue;
        }
        --count;
        bytes -= file.size();
    }
}

QByteArray headOf(const QString& deviceKey, const QString& serial) {
    return (QStringLiteral("tbprinters " TB_VERSION
                           " update log of the printer %1, serial number %2\n")
                .arg(deviceKey, inertText(serial)) +
            KOVRIN_Log::startupInfo() + QLatin1Char('\n'))
        .toUtf8();
}

}  // namespace

QString folder() {
    // An empty or relative XDG_STATE_HOME is ignored and ~/.local/state is used instead.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/tbprinters/logs");
}

std::optional<QString> begin(const QString& deviceKey, const QString& printerSerial) {
    // The folder and file are made before the mutex is taken. An earlier log for the same device
    // key is closed and replaced, so calling begin again always starts a fresh file whose head
    // counts toward the limit.
    platform::setSystemLogRecorder(&record);
    const QString folderPath = folder();
    if (!makeFolder(folderPath)) {
        platform::NSLog(QStringLiteral("the update log folder %1 cannot be made").arg(folderPath));
        return std::nullopt;
    }
    const auto created = createLogFile(folderPath, printerSerial);
    if (!created) {
        platform::NSLog(QStringLiteral("no update log can be made in %1").arg(folderPath));
        return std::nullopt;
    }
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    if (const auto old = all.open.find(deviceKey); old != all.open.end()) {
        ::close(old->second.descriptor);
        all.open.erase(old);
    }
    OpenLog& log = all.open[deviceKey];
    log.path = created->first;
    log.descriptor = created->second;
    writeLocked(log, headOf(deviceKey, printerSerial));
    pruneLocked(all);
    return log.path;
}

void resume(const QString& deviceKey, const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    platform::setSystemLogRecorder(&record);
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    // An update already logged in this process keeps its descriptor.
    if (all.open.count(deviceKey) != 0) {
        return;
    }
    // Pruned meanwhile: the rest of the update still has a log, if a short one.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    OpenLog& log = all.open[deviceKey];
    log.path = path;
    log.descriptor = descriptor;
    // Counting the existing size keeps the limit across starts. A file already at the limit
    // becomes full on this very line.
    log.written = QFileInfo(path).size();
    writeLocked(log, linesOf(QStringLiteral("the update is carried on by a new start of the "
                                            "program\n") +
                             KOVRIN_Log::startupInfo()));
}

void end(const QString& deviceKey, const QString& ending) {
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    const auto log = all.open.find(deviceKey);
    // An ending for a key with no open log is dropped. Otherwise it is written before the close
    // and is still subject to the limit.
    if (log == all.open.end()) {
        return;
    }
    writeLocked(log->second, linesOf(QStringLiteral("the update ended: ") + ending));
    ::close(log->second.descriptor);
    all.open.erase(log);
}

void frame(const QString& deviceKey, const QByteArray& firstBytes, qsizetype size) {
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    const auto log = all.open.find(deviceKey);
    if (log == all.open.end()) {
        return;
    }
    // The dump shows printable ASCII only, so it needs no escaping.
    QString text;
    for (const QString& line : KOVRIN_Log::hexDumpLines(firstBytes)) {
        text += platform::systemLogLine(line) + QLatin1Char('\n');
    }
    // The size line appears only when the dump shows fewer bytes than the frame has.
    if (size > firstBytes.size()) {
        text += platform::systemLogLine(QStringLiteral("... %1 bytes in all").arg(size)) +
                QLatin1Char('\n');
    }
    writeLocked(log->second, text.toUtf8());
}

void tagQueue(platform::DispatchQueue& queue, const QString& deviceKey) {
    Logs& all = logs();
    std::lock_guard lock(all.mutex);
    // insert returns the element already present for a repeated key, so every queue tagged with a
    // key gets the same stable address. record only reads through it, which makes the const_cast
    // harmless.
    const QString& key = *all.tagKeys.insert(deviceKey).first;
    queue.setSpecific(&kQueueTag, const_cast<QString*>(&key));
}

// Name order is oldest first, because every name begins with its UTC creation time.
QStringList logFiles() {
    QStringList paths;
    for (const QFileInfo& file :
         QDir(folder()).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        paths << file.absoluteFilePath();
    }
    return paths;
}

}  // namespace UpdateLog
