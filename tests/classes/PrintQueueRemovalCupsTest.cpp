#include <gtest/gtest.h>

#include <QFile>

#include "Classes/PrintQueueRemoval.h"
#include "PrivateCupsScheduler.h"
#include "ScopedEnvironmentVariable.h"
#include "SimulatedPrinterFixture.h"

namespace {

struct Queue {
    const char* name;
    const char* deviceURI;
    bool removed;
};

// An MV26 queue made while the printer reported its serial number carries it
// in the URI's query; only those lose their printer when the option changes.
const Queue kQueues[] = {
    {"Photo_MV26", "usb://TVK/QP-MV26?serial=123456", true},
    {"Kiosk;MV26$(touch_x)", "usb://TVK/QP-MV26?serial=A1B2", true},
    {"Plain_MV26", "usb://TVK/QP-MV26", false},
    {"MV28_Queue", "usb://TVK/QP-MV28?serial=1", false},
    {"Office", "ipp://laser.local/ipp/print", false},
    {"Label_Printer", "socket://10.0.0.5:9100", false},
};

// The user's language: in some, "lpstat -v" puts the device URI where the
// queue name stands in English.
class PrintQueueRemovalWithCups : public ::testing::TestWithParam<const char*> {};

TEST_P(PrintQueueRemovalWithCups, RemovesExactlyTheQueuesOfMV26DeviceURIsWithAQuery) {
    PrivateCupsScheduler cups;
    const std::optional<QString> notStarted = cups.start();
    ASSERT_FALSE(notStarted) << notStarted->toStdString();

    QStringList kept;
    for (const Queue& queue : kQueues) {
        const auto made = cups.runTool("lpadmin", {"-p", queue.name, "-v", queue.deviceURI, "-E"});
        ASSERT_EQ(made.exitCode, 0) << queue.name << ": " << made.errors.toStdString();
        if (!queue.removed) {
            kept.append(QString::fromLatin1(queue.name));
        }
    }
    ASSERT_EQ(cups.queueNames().size(), std::size(kQueues));
    kept.sort();

    const ScopedEnvironmentVariable server("CUPS_SERVER", QFile::encodeName(cups.socketPath()));
    const ScopedEnvironmentVariable language("LANG", GetParam());
    const ScopedEnvironmentVariable everything("LC_ALL", GetParam());
    LogCapture log;
    platform::setProgramRunner(nullptr);  // the real runner, as the switch uses
    PrintQueueRemoval::removeQueues(platform::programRunner());

    EXPECT_EQ(cups.queueNames(), kept) << log.lines().join('\n').toStdString();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("failed") || line.contains("could not")) << line.toStdString();
    }
    EXPECT_TRUE(log.contains("removing print queue Photo_MV26"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PrintQueueRemovalWithCups,
                         ::testing::Values("C.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8"));

}  // namespace
