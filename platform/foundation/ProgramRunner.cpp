/*
 * Runs an external program synchronously through QProcess and keeps one process-wide runner that
 * can be replaced. programRunner hands out the installed runner, or runProgram when none is set.
 * setProgramRunner swaps the runner under the same mutex.
 */
#include "platform/foundation/ProgramRunner.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <mutex>

namespace platform {
namespace {

constexpr int kProgramTimeLimitMs = 30000;

struct RunnerSlot {
    std::mutex mutex;
    ProgramRunner runner;
};

RunnerSlot& runnerSlot() {
    static RunnerSlot slot;
    return slot;
}

}  // namespace

ProgramResult runProgram(const QString& program, const QStringList& arguments) {
    ProgramResult result;
    QProcess process;
    // Standard error is forwarded to this process's own standard error, so only standard output
    // ends up in the result.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The output is read by the program, not by the user: in the user's
    // language "lpstat -v" puts other words where the queue name should be.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        result.errorText = process.errorString();
        return result;
    }
    result.started = true;
    // On a timeout errorText is set, the program is killed and the kill is waited for, so the
    // output read below is everything it wrote.
    if (!process.waitForFinished(kProgramTimeLimitMs)) {
        result.errorText = process.errorString();
        process.kill();
        process.waitForFinished();
    }
    result.standardOutput = process.readAllStandardOutput();
    // A crash or a kill is not a normal exit, so exitCode stays -1 while started is true.
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

void setProgramRunner(ProgramRunner runner) {
    auto& slot = runnerSlot();
    std::lock_guard lock(slot.mutex);
    slot.runner = std::move(runner);
}

ProgramRunner programRunner() {
    auto& slot = runnerSlot();
    std::lock_guard lock(slot.mutex);
    // The runner is copied out under the lock, so a runner installed meanwhile does not disturb a
    // call already made.
    return slot.runner ? slot.runner : ProgramRunner(runProgram);
}

}  // namespace platform
