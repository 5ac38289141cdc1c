#include <gtest/gtest.h>

#include "cli/Commands.h"

namespace {

Invocation invocation(const QString& command, const QStringList& arguments) {
    Invocation result;
    result.simulatedModels = {"MV-KR5"};
    result.command = command;
    result.arguments = arguments;
    return result;
}

}  // namespace

TEST(Commands, ExitStatusSaysHowItWent) {
    struct Case {
        const char* command;
        QStringList arguments;
        int exitStatus;
    } const cases[] = {
        {"list", {}, kExitSuccess},
        {"list", {"extra"}, kExitUsage},
        {"list", {"--printer", "F7A0010500100000"}, kExitUsage},
        {"info", {"--printer"}, kExitUsage},
        {"info", {"--printer", "F7A0010500100000"}, kExitSuccess},
        {"info", {"--printer", "f7a0010500100000"}, kExitSuccess},
        {"info", {"--printer", "0000000000000000"}, kExitFailure},
        {"reset-counter", {}, kExitUsage},
        {"reset-counter", {"X"}, kExitUsage},
        {"reset-counter", {"M"}, kExitSuccess},
        {"usb-serial", {"maybe"}, kExitUsage},
        // The simulated MV-KR5 runs firmware 02.03, which has no such option.
        {"usb-serial", {"on"}, kExitFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runCommand(invocation(QString::fromLatin1(c.command), c.arguments)), c.exitStatus)
            << c.command << " " << c.arguments.join(' ').toStdString();
    }
}
