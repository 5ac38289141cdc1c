#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// How a program run ended.
struct ProgramResult {
    bool started = false;  // false when the program could not be found or run
    int exitCode = -1;
    QByteArray standardOutput;
    QString errorText;  // why it did not start or finish, for the log
};

// Runs program with arguments, never through a shell, and waits until it ends.
using ProgramRunner =
    std::function<ProgramResult(const QString& program, const QStringList& arguments)>;

// The real runner: the program is looked up on PATH and runs in the C locale
// (LC_ALL=C), so its output reads the same whatever the user's language; one
// that has not ended after 30 seconds is killed. Any thread may call it.
ProgramResult runProgram(const QString& program, const QStringList& arguments);

// The runner the application's operations use; tests install a fake. An empty
// runner puts runProgram back.
void setProgramRunner(ProgramRunner runner);
ProgramRunner programRunner();

}  // namespace platform
