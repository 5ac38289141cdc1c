/*
 * Keeps the process-wide log state in one LogState that is never destroyed and whose mutex guards
 * every field. logLevel builds a line under the lock and echoes a short form to standard error. It
 * then appends the timestamped line to the pending buffer, or writes it to the open descriptor.
 * Finally it posts the update notification after the lock is released. Until setLogFile opens a
 * file, lines collect in the pending buffer, which setLogFile writes into the file before
 * switching over. debug, err and logData all funnel into logLevel.
 */
#include "support/KOVRIN_Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/WriteAll.h"
#include "support/Tr35DateFormatter.h"

namespace {

// The pending buffer never grows much past a million characters: a line that finds it
// at the limit first drops the oldest characters.
constexpr qsizetype kPendingBufferLimit = 1000001;
// For example, a buffer of 1,000,001 characters drops its first 10,000 to 991,001 before the new
// line is appended.
constexpr qsizetype kPendingBufferTrim = 10000;

constexpr qsizetype kHexDumpBytesPerLine = 16;

QString defaultApplicationName() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationName();
    }
    // Before a QCoreApplication exists, the name the process was invoked by is used.
    return QString::fromLocal8Bit(program_invocation_short_name);
}

// Everything resetForTesting() puts back.
struct LogValues {
    QString applicationName = defaultApplicationName();
    std::optional<QString> logFilePath;
    std::optional<int> logFile;  // descriptor opened for appending, never closed
    // Present until a log file opens; once it is reset, lines go straight to the descriptor.
    std::optional<QString> pendingBuffer = QString();
    bool shouldNotify = false;
    bool shouldLogToStdErr = true;
    bool shouldLogAppName = false;
};

struct LogState {
    std::mutex mutex;
    // Shared by every line; dateString reads it while the mutex is held.
    const support::Tr35DateFormatter dateFormatter{QStringLiteral("[YYYY/MM/dd HH:mm:ss.SSS Z]")};
    LogValues values;
};

LogState& logState() {
    // Never destroyed: a printer's queue may still log while the process exits.
    static LogState& state = *new LogState;
    return state;
}

QString dateString(const LogState& state) {
    return state.dateFormatter.format(std::chrono::system_clock::now()).value_or(QString());
}

struct LevelTexts {
    QString mark;  // file line
    QString word;  // standard-error line
};

// Level 1 and every unlisted level take the default. For example, level 2 with application "Foo"
// writes "DEBUG2: Foo: msg" to standard error and "D2 [date] msg" to the file.
LevelTexts levelTexts(int level, const QString& applicationName) {
    switch (level) {
        case 0:
            return {QStringLiteral("I"), QStringLiteral("INFO")};
        case 2:
            return {QStringLiteral("D2"), QStringLiteral("DEBUG2: ") + applicationName};
        case 3:
            return {QStringLiteral("E"), QStringLiteral("ERROR")};
        case 4:
            return {QStringLiteral("W"), QStringLiteral("WARN")};
        default:
            return {QStringLiteral("D"), QStringLiteral("DEBUG: ") + applicationName};
    }
}

// The path with a leading "~" expanded and ".", ".." and doubled slashes resolved.
QString standardizedPath(const QString& path) {
    // Only "~" and "~/..." are expanded; "~bob/x" is cleaned but stays relative. For example,
    // "~/logs/../x.log" becomes "<home>/x.log".
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        return QDir::cleanPath(QDir::homePath() + path.mid(1));
    }
    return QDir::cleanPath(path);
}

void createDirectoryOf(const QString& path) {
    std::error_code error;
    // All missing parent directories are created. A failure is only reported, and the open that
    // follows then fails on its own.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(QFileInfo(path).path()).toStdString()), error);
    if (error) {
        platform::NSLog(QStringLiteral("error with createDirectoryAtPath for [") + path +
                        QStringLiteral("]:\nERROR = ") + QString::fromStdString(error.message()));
    }
}

// For example, the bytes "AB\n" at offset 16 give "00000010  41 42 0a" padded to 24 columns, a
// blank, an empty second group of 24 columns, then " |AB.|".
QString hexDumpLine(const QByteArray& data, qsizetype offset) {
    const QByteArray run = data.mid(offset, kHexDumpBytesPerLine);
    QString characters;
    for (const char byte : run) {
        if (byte == '%') {
            characters += QLatin1String("%%");
        } else if (byte >= 0x20 && byte <= 0x7E) {
            characters += QLatin1Char(byte);
        } else {
            characters += QLatin1Char('.');
        }
    }
    // Two groups of eight columns, three characters each.
    return QString::fromStdString(fmt::format("{:08x}  ", offset)) +
           KOVRIN_Log::asciiHexForData(run.left(8)).leftJustified(24) + QLatin1Char(' ') +
           KOVRIN_Log::asciiHexForData(run.mid(8)).leftJustified(24) + QLatin1String(" |") +
           characters + QLatin1Char('|');
}

}  // namespace

void KOVRIN_Log::initialize() {
    logState();
}

bool KOVRIN_Log::setLogFile(const QString& path) {
    LogState& state = logState();
    const QString standardized = standardizedPath(path);
    {
        std::lock_guard lock(state.mutex);
        // The path is recorded even when a file is already open, so later notifications announce
        // the new path; an empty path clears it.
        state.values.logFilePath =
            path.isEmpty() ? std::nullopt : std::optional<QString>(standardized);
    }
    if (path.isEmpty()) {
        return false;
    }
    createDirectoryOf(standardized);
    // Rolling happens before the open, so a file over 1 MiB is moved aside and the descriptor
    // appends to an emptied file.
    rollLogFileIfNecessary(standardized);

    int openError = 0;
    {
        std::lock_guard lock(state.mutex);
        LogValues& values = state.values;
        if (values.logFile) {
            // A second open is refused here, under the lock, so that at most one descriptor is
            // ever held.
            return false;
        }
        const int fd = ::open(QFile::encodeName(standardized).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
        if (fd >= 0) {
            ::fchmod(fd, 0664);
            if (values.pendingBuffer && !values.pendingBuffer->isEmpty()) {
                // The buffered lines go out first, so the file keeps the order in which they were
                // logged.
                platform::writeAll(fd, values.pendingBuffer->toUtf8());
            }
            values.pendingBuffer.reset();
            values.logFile = fd;
            // Redirection happens only here, at opening time. With the echo on, redirecting would
            // write every line into the file twice. A later setShouldLogToStdErr(false) does not
            // redirect.
            if (!values.shouldLogToStdErr) {
                // Whatever the process writes to standard error, system log lines
                // included, now lands in the log file.
                std::fflush(stderr);
                ::dup2(fd, STDERR_FILENO);
            }
            return true;
        }
        // errno is read at once, before any other call can overwrite it.
        openError = errno;
    }
    // Outside the lock: debug() takes it.
    debug(QStringLiteral("Failed to open log file at %1; error %2 \"%3\"")
              .arg(standardized, QString::number(openError),
                   QString::fromStdString(std::generic_category().message(openError))));
    return false;
}

void KOVRIN_Log::setShouldNotifyForLogUpdates(bool shouldNotify) {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    state.values.shouldNotify = shouldNotify;
}

void KOVRIN_Log::setShouldLogToStdErr(bool shouldLogToStdErr) {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    state.values.shouldLogToStdErr = shouldLogToStdErr;
}

void KOVRIN_Log::setShouldLogAppName(bool shouldLogAppName) {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    state.values.shouldLogAppName = shouldLogAppName;
}

void KOVRIN_Log::setApplicationName(const QString& applicationName) {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    state.values.applicationName = applicationName;
}

QString KOVRIN_Log::logDateString() {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    return dateString(state);
}

void KOVRIN_Log::logLevel(int level, const QString& message) {
    LogState& state = logState();
    QString line;
    QVariant logFilePath;
    {
        std::lock_guard lock(state.mutex);
        LogValues& values = state.values;
        // When neither destination is active, the line is not even formatted.
        if (!values.shouldLogToStdErr && !values.logFile) {
            return;
        }
        const LevelTexts texts = levelTexts(level, values.applicationName);
        if (values.shouldLogToStdErr) {
            platform::writeAll(
                STDERR_FILENO,
                (texts.word + QLatin1String(": ") + message + QLatin1Char('\n')).toUtf8());
        }
        if (!values.pendingBuffer && !values.logFile) {
            return;
        }
        const QString applicationPart =
            values.shouldLogAppName ? QLatin1Char(' ') + values.applicationName + QLatin1Char(':')
                                    : QString();
        // The date is taken under the lock, so the timestamps in the file never go backwards
        // relative to the order of the lines.
        line = texts.mark + QLatin1Char(' ') + dateString(state) + applicationPart +
               QLatin1Char(' ') + message + QLatin1Char('\n');
        if (values.pendingBuffer) {
            if (values.pendingBuffer->size() >= kPendingBufferLimit) {
                values.pendingBuffer->remove(0, kPendingBufferTrim);
            }
            // Copied, never shared: appending a QString to an empty one would
            // share the line, which the caller still uses outside the lock.
            values.pendingBuffer->append(QStringView(line));
        } else {
            platform::writeAll(*values.logFile, line.toUtf8());
        }
        if (!values.shouldNotify) {
            return;
        }
        if (values.logFilePath) {
            // Without a path, the notification's object stays an invalid QVariant.
            logFilePath = *values.logFilePath;
        }
    }
    // Outside the lock, so an observer may log in turn.
    platform::NotificationCenter::defaultCenter().post(KOVRIN_LogFileDidUpdate, logFilePath,
                                                       {{KOVRIN_LogFileAddedString, line}});
}

void KOVRIN_Log::debug(const QString& message) {
    // A message without a newline is the one piece, logged unchanged.
    for (const QString& piece : message.split(QLatin1Char('\n'))) {
        logLevel(1, piece);
    }
}

void KOVRIN_Log::err(const QString& message) {
    logLevel(3, message);
}

void KOVRIN_Log::logData(const QByteArray& data) {
    for (const QString& line : hexDumpLines(data)) {
        debug(line);
    }
}

QStringList KOVRIN_Log::hexDumpLines(const QByteArray& data) {
    QStringList lines;
    // Empty data gives no lines, and a final partial run gives a short line.
    for (qsizetype offset = 0; offset < data.size(); offset += kHexDumpBytesPerLine) {
        lines << hexDumpLine(data, offset);
    }
    return lines;
}

QString KOVRIN_Log::asciiHexForData(const QByteArray& data) {
    if (data.isEmpty()) {
        // Without this check, toHex plus the trailing blank would return " " for empty data.
        return {};
    }
    // For example, the bytes 0x01 0xFF give "01 ff ".
    return QString::fromLatin1(data.toHex(' ') + ' ');
}

std::optional<QString> KOVRIN_Log::pendingBufferForTesting() {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    // Returns a copy, taken under the lock.
    return state.values.pendingBuffer;
}

void KOVRIN_Log::resetForTesting() {
    LogState& state = logState();
    std::lock_guard lock(state.mutex);
    if (state.values.logFile) {
        ::close(*state.values.logFile);
    }
    // Every field returns to its initial value, including a fresh empty pending buffer and the
    // default application name.
    state.values = LogValues{};
}
