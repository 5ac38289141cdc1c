#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/CommandLine.h"
#include "cli/Commands.h"

namespace {

// Output that could not be written is a failure, as it is for ls and cat: a
// full disk or a device that fails must not read as a finished command.
int withOutputChecked(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
        return status;
    }
    // The reason is known only when the last write is the one that failed.
    const int error = errno;
    if (error != 0) {
        std::fprintf(stderr, "tbprinters-cli: standard output cannot be written: %s\n",
                     std::strerror(error));
    } else {
        std::fputs("tbprinters-cli: standard output cannot be written\n", stderr);
    }
    return status == kExitSuccess ? kExitFailure : status;
}

int run() {
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    if (!parsed.information.isEmpty()) {
        std::fputs(parsed.information.toUtf8().constData(), stdout);
        return kExitSuccess;
    }
    if (!parsed.invocation) {
        std::fputs(usageErrorLine(parsed.error).toUtf8().constData(), stderr);
        return kExitUsage;
    }
    return runCommand(*parsed.invocation);
}

}  // namespace

// A reader that went away (| head) ends the program by SIGPIPE, quietly, as
// it does any filter.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return withOutputChecked(run());
}
