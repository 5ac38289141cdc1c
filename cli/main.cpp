#include <QCoreApplication>
#include <cstdio>

#include "cli/CommandLine.h"
#include "cli/ListCommand.h"
#include "cli/Session.h"

using namespace std::chrono_literals;

namespace {

void print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

int runCommand(const Invocation& invocation) {
    if (!invocation.arguments.isEmpty()) {
        print(stderr, QStringLiteral("tbprinters-cli: %1 takes no arguments\n\n%2")
                          .arg(invocation.command, usageText()));
        return kExitUsage;
    }
    Session session(invocation);
    if (!session.settle(30s)) {
        print(stderr, QStringLiteral("tbprinters-cli: the printers did not settle in time\n"));
        return kExitFailure;
    }
    print(stdout, listPrinters(session.printers(), invocation.json));
    return kExitSuccess;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    if (!parsed.information.isEmpty()) {
        print(stdout, parsed.information);
        return kExitSuccess;
    }
    if (!parsed.invocation) {
        print(stderr, QStringLiteral("tbprinters-cli: %1\n\n%2").arg(parsed.error, usageText()));
        return kExitUsage;
    }
    return runCommand(*parsed.invocation);
}
