#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

// tbprinters-cli as a user runs it: a process of its own, with the words of
// line as its arguments.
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
    if (!cli.waitForFinished(60000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

// tbprinters-cli running in a process of its own, its output read as it comes.
struct RunningCli {
    explicit RunningCli(const QString& line, const QProcessEnvironment& environment =
                                                 QProcessEnvironment::systemEnvironment()) {
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli"),
                      line.split(' '));
        process.closeWriteChannel();
        process.waitForStarted();
    }
    ~RunningCli() {
        process.kill();
        process.waitForFinished();
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // Reads until done answers true, the process ends or 30 s have passed; done's answer.
    bool readUntil(const std::function<bool()>& done) {
        const QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            readAll();
        }
        readAll();
        return done();
    }
    void readAll() {
        output += QString::fromUtf8(process.readAllStandardOutput());
        errors += QString::fromUtf8(process.readAllStandardError());
    }

    QProcess process;
    QString output;
    QString errors;
};

// Ctrl-C while a printer restarts: the first only warns, the second quits.
// Fails at the first step that does not come.
inline ::testing::AssertionResult interruptedTwiceWhileRestarting(RunningCli& cli) {
    if (!cli.readUntil([&] { return cli.output.contains("\"event\":\"restarting\""); })) {
        return ::testing::AssertionFailure() << "no restart: " << cli.errors.toStdString();
    }
    ::kill(static_cast<pid_t>(cli.process.processId()), SIGINT);
    if (!cli.readUntil([&] { return cli.errors.contains("Press Ctrl-C again to quit anyway."); }) ||
        cli.process.state() != QProcess::Running) {
        return ::testing::AssertionFailure() << "no warning: " << cli.errors.toStdString();
    }
    ::kill(static_cast<pid_t>(cli.process.processId()), SIGINT);
    if (!cli.process.waitForFinished(30000)) {
        return ::testing::AssertionFailure() << "still running after the second Ctrl-C";
    }
    cli.readAll();
    if (!cli.errors.contains("tbprinters-cli: interrupted")) {
        return ::testing::AssertionFailure() << "not said: " << cli.errors.toStdString();
    }
    return ::testing::AssertionSuccess();
}
