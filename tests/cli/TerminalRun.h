#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

// tbprinters-cli on a pseudo-terminal, as a user at a terminal runs it.

inline constexpr char kRewrite[] = "\r\x1b[K";

struct TerminalRun {
    int exitStatus = -1;
    QByteArray output;
};

// A user at the terminal: each answer typed once its prompt has been shown,
// after reading for a while.
struct Typist {
    std::vector<std::pair<QByteArray, QByteArray>> promptsAndAnswers;
    std::chrono::milliseconds reading{0};
};

// Runs the program with a pseudo-terminal as its standard input and output,
// typing input on it; a terminal of that many columns, or one that does not
// say its size, and the user's locale, or the test's.
inline TerminalRun runOnTerminal(const QStringList& arguments, const QByteArray& input = {},
                                 unsigned short columns = 0, const char* locale = nullptr,
                                 const Typist& typist = {}) {
    const QByteArray program =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli")).toLocal8Bit();
    std::vector<QByteArray> words{program};
    for (const QString& argument : arguments) {
        words.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int terminal = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, columns ? &size : nullptr);
    if (child == 0) {
        if (locale) {
            setenv("LC_ALL", locale, 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (child < 0) {
        return run;
    }
    // Kept by the terminal until the program reads it.
    if (!input.isEmpty() && write(terminal, input.constData(), size_t(input.size())) < 0) {
        kill(child, SIGKILL);
    }
    const QDeadlineTimer deadline(60000);
    std::size_t typed = 0;
    qsizetype promptedFrom = 0;
    std::optional<QDeadlineTimer> typeAt;
    for (;;) {
        if (typed < typist.promptsAndAnswers.size() && !typeAt) {
            const qsizetype at =
                run.output.indexOf(typist.promptsAndAnswers[typed].first, promptedFrom);
            if (at >= 0) {
                promptedFrom = at + 1;
                typeAt = QDeadlineTimer(typist.reading);
            }
        }
        if (typeAt && typeAt->hasExpired()) {
            const QByteArray& answer = typist.promptsAndAnswers[typed++].second;
            if (write(terminal, answer.constData(), size_t(answer.size())) < 0) {
                kill(child, SIGKILL);
            }
            typeAt.reset();
        }
        const qint64 wait = typeAt ? std::min(typeAt->remainingTime(), deadline.remainingTime())
                                   : deadline.remainingTime();
        pollfd readable{terminal, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(wait));
        if (ready == 0 && typeAt && !deadline.hasExpired()) {
            continue;
        }
        if (ready <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t count = read(terminal, buffer, sizeof buffer);
        if (count <= 0) {
            break;  // the program has ended and closed the terminal
        }
        run.output.append(buffer, count);
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
