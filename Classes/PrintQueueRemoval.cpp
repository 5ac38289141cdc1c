/*
 * Finds the print queues bound to an MV26 in "lpstat -v" output and removes each one through
 * lpadmin. Both programs run through the ProgramRunner it is given, and every removal and failure
 * is logged.
 */
#include "Classes/PrintQueueRemoval.h"

#include <QRegularExpression>

#include "platform/foundation/SystemLog.h"

namespace PrintQueueRemoval {

QStringList queuesToRemove(const QString& lpstatOutput) {
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    QStringList queues;
    for (const QString& line : lpstatOutput.split(QLatin1Char('\n'))) {
        // A plain substring test: the "?" is a literal character here, not a pattern.
        if (!line.contains(QLatin1StringView("QP-MV26?"))) {
            continue;
        }
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.size() < 3) {
            continue;
        }
        QString queue = words[2];
        if (queue.endsWith(QLatin1Char(':'))) {
            queue.chop(1);
        }
        if (!queue.isEmpty()) {
            queues.append(queue);
        }
    }
    return queues;
}

void removeQueues(const platform::ProgramRunner& run) {
    const platform::ProgramResult listed = run(QStringLiteral("lpstat"), {QStringLiteral("-v")});
    if (!listed.started) {
        platform::NSLog(QStringLiteral("could not run lpstat (%1); no print queues removed")
                            .arg(listed.errorText));
        return;
    }
    // The output is decoded with the local 8-bit encoding.
    for (const QString& queue : queuesToRemove(QString::fromLocal8Bit(listed.standardOutput))) {
        platform::NSLog(QStringLiteral("removing print queue %1").arg(queue));
        const platform::ProgramResult removed =
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue});
        // A failed removal is logged with its exit code, or with the start error, and the loop
        // goes on to the next queue.
        if (!removed.started || removed.exitCode != 0) {
            platform::NSLog(QStringLiteral("lpadmin -x %1 failed (%2)")
                                .arg(queue, removed.started ? QString::number(removed.exitCode)
                                                            : removed.errorText));
        }
    }
}

}  // namespace PrintQueueRemoval
