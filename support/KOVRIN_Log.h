#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "support/KOVRIN_Base.h"

// Posted after every log line while notifications are on; the object is the log file
// path, or an invalid QVariant before a log file is named.
inline constexpr QLatin1StringView KOVRIN_LogFileDidUpdate{"KOVRIN_LogFileDidUpdate"};
// The notification's only user-info key: the complete file line with its newline.
inline constexpr QLatin1StringView KOVRIN_LogFileAddedString{"KOVRIN_LogFileAddedString"};

// The process-wide diagnostic log. Every line is echoed to standard error in a short
// form and kept with a timestamp in the log file, or in a bounded in-memory pending
// buffer until a log file is opened. Any thread may log: one lock serialises the
// lines, and each line reaches its destination in one write.
class KOVRIN_Log : public KOVRIN_Base {
  public:
    KOVRIN_Log() = delete;

    // Sets up the process-wide state; every operation does so on first use.
    static void initialize();

    // Names the log file, rolls it when it has grown to 1 MiB and opens it, moving the
    // pending buffer into it. Only the first successful call opens a file; later calls
    // still change the path announced by notifications. False when nothing was opened.
    static bool setLogFile(const QString& path);
    static void rollLogFileIfNecessary(const QString& path);
    // When the file at path has reached size bytes, appends it to the old file (by
    // default "<path without extension>_old.<extension or log>", kept to its last
    // 10 MiB from a line start) and empties it.
    static void rollLogFile(const QString& path, const std::optional<QString>& oldPath,
                            qint64 size);

    static void setShouldNotifyForLogUpdates(bool shouldNotify);
    static void setShouldLogToStdErr(bool shouldLogToStdErr);
    static void setShouldLogAppName(bool shouldLogAppName);
    static void setApplicationName(const QString& applicationName);

    // "[YYYY/MM/dd HH:mm:ss.SSS Z]" in the current locale and time zone.
    static QString logDateString();

    // Level 0 info, 1 debug, 2 debug2, 3 error, 4 warning; any other level is debug.
    static void logLevel(int level, const QString& message);
    // Level 1, one line for each text line of the message.
    static void debug(const QString& message);
    static void err(const QString& message);
    // A hex dump through debug(), 16 bytes a line.
    static void logData(const QByteArray& data);
    // The hex dump's lines, as logData() writes them.
    static QStringList hexDumpLines(const QByteArray& data);
    // Each byte as two lowercase hex digits and a blank.
    static QString asciiHexForData(const QByteArray& data);

    static bool validateEmailAddress(const QString& emailAddress);

    // Test seams: the pending buffer (absent once a log file is open), and a return to
    // the initial state, closing any open log file.
    static std::optional<QString> pendingBufferForTesting();
    static void resetForTesting();
};
