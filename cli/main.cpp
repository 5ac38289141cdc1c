#include <QCoreApplication>
#include <cstdio>

#include "cli/CommandLine.h"
#include "cli/Commands.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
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
