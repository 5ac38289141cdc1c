/*
 * Runs tbprinters-cli from the test binary's own directory to its end, returning its exit code and
 * all it wrote to standard output and standard error.
 */
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The command line as a user runs it: the program in a process of its own.
struct CliRun {
    int exitStatus = -1;
    QString output;
    QString errors;
};

inline CliRun runCli(const QString& line, const QProcessEnvironment& environment =
                                              QProcessEnvironment::systemEnvironment()) {
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli"),
              line.split(' '));
    cli.closeWriteChannel();
    // A run still going after 60 s is killed and comes back as a default CliRun (exit status -1,
    // empty texts), so a hang fails instead of stopping the tests.
    if (!cli.waitForFinished(60000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}
