// Rolling a named log file by size into its "_old" file.
#include "support/KOVRIN_Log.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "platform/foundation/SystemLog.h"

namespace {

constexpr qint64 kRollSize = 1048576;  // 1 MiB
// The old file keeps at most 10 MiB. Cutting looks for a line start within the last
// 10 MiB + 1 bytes of old and current content together, so nothing before them is read.
constexpr qint64 kRollWindow = 10485761;

QString defaultOldPath(const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    if (extension.isEmpty()) {
        return path + QStringLiteral("_old.log");
    }
    return path.chopped(extension.size() + 1) + QStringLiteral("_old.") + extension;
}

// The file's last maxBytes bytes (all of it when shorter); absent when it cannot be read.
std::optional<QByteArray> readTail(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 skip = file.size() - std::max<qint64>(maxBytes, 0);
    if (skip > 0 && !file.seek(skip)) {
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace

void KOVRIN_Log::rollLogFileIfNecessary(const QString& path) {
    rollLogFile(path, std::nullopt, kRollSize);
}

void KOVRIN_Log::rollLogFile(const QString& path, const std::optional<QString>& oldPath,
                             qint64 size) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() < size) {
        return;
    }
    platform::NSLog(QStringLiteral("Rolling log file."));
    const QString old = oldPath.value_or(defaultOldPath(path));

    const std::optional<QByteArray> current = readTail(path, kRollWindow);
    if (!current) {
        // Emptying a file whose content was not kept would lose it.
        platform::NSLog(QStringLiteral("Error reading log file at ") + path);
        return;
    }
    QByteArray combined = readTail(old, kRollWindow - current->size()).value_or(QByteArray());
    combined += *current;
    if (combined.size() >= kRollWindow) {
        const qsizetype newline = combined.indexOf('\n', combined.size() - kRollWindow);
        combined.remove(0, newline < 0 ? combined.size() : newline + 1);
    }

    QFile oldFile(old);
    if (!oldFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        oldFile.write(combined) != combined.size() || !oldFile.flush()) {
        // The current file keeps its lines rather than losing them.
        platform::NSLog(QStringLiteral("Error writing old log file to ") + old);
        return;
    }
    platform::NSLog(QStringLiteral("Rolled previous log file into ") + old);
    ::fchmod(oldFile.handle(), 0664);
    oldFile.close();

    if (QFile::resize(path, 0)) {
        platform::NSLog(QStringLiteral("Starting new log file at ") + path);
    }
}
