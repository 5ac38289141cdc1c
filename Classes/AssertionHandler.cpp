/*
 * Turns a failed assertion into a system log line and an AssertionFailure exception, naming the
 * source file by its last path component only.
 */
#include "Classes/AssertionHandler.h"

#include <QFileInfo>

#include "platform/foundation/SystemLog.h"

namespace {

// A null path, or one whose last component is empty such as "dir/", gives "<Unknown File>".
QString sourceFileName(const char* path) {
    const QString name =
        path == nullptr ? QString() : QFileInfo(QString::fromUtf8(path)).fileName();
    return name.isEmpty() ? QStringLiteral("<Unknown File>") : name;
}

}  // namespace

// what() reads like "description (Main.cpp:42)".
AssertionFailure::AssertionFailure(const QString& description, const QString& fileName,
                                   int lineNumber)
    : std::logic_error((description + QStringLiteral(" (") + fileName + QLatin1Char(':') +
                        QString::number(lineNumber) + QLatin1Char(')'))
                           .toStdString()),
      _description(description),
      _fileName(fileName),
      _lineNumber(lineNumber) {}

void handleAssertionFailure(const char* method, const QString& description,
                            std::source_location location) {
    const QString fileName = sourceFileName(location.file_name());
    const int line = static_cast<int>(location.line());
    platform::NSLog(QStringLiteral("*** Assertion failure in %1, %2:%3")
                        .arg(QString::fromUtf8(method), fileName)
                        .arg(line));
    // The log line is written before the throw, so it remains even when a caller catches the
    // exception.
    throw AssertionFailure(description, fileName, line);
}
