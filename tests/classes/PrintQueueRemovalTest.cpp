/*
 * Tests how PrintQueueRemoval picks queues out of an lpstat -v listing and removes them with
 * lpadmin. A stub program runner records every program with its arguments and returns a chosen
 * result. Only queues whose device URI names QP-MV26 with a query are picked, and each removal is
 * a separate run, so one failure is logged while the others still run.
 */
#include <gtest/gtest.h>

#include "Classes/PrintQueueRemoval.h"
#include "SimulatedPrinterFixture.h"

// A tab after "for" still parses and leading spaces are ignored. Characters such as ; and $( )
// stay plain text in names, and a line lacking the colon still gives the word before the URI.
// Lines without "device for", and an empty listing, give nothing.
TEST(PrintQueueRemoval, SelectsTheQueuesOfMV26DeviceURIsWithAQuery) {
    const QString listing = QStringLiteral(
        "device for Office_Laser: ipp://laser.local/ipp/print\n"
        "device for Photo_MV26: usb://TVK/QP-MV26?serial=123456\n"
        "device for\tTabbed: usb://TVK/QP-MV26?serial=7\n"
        "device for Plain_MV26: usb://TVK/QP-MV26\n"
        "device for MV28_Queue: usb://TVK/QP-MV28?serial=1\n"
        "  device for Indented: usb://TVK/QP-MV26?serial=2\n"
        "device for odd;name$(x): usb://TVK/QP-MV26?serial=3\n"
        "device for NoColon usb://TVK/QP-MV26?serial=4\n"
        "QP-MV26?\n"
        "\n");
    EXPECT_EQ(PrintQueueRemoval::queuesToRemove(listing),
              (QStringList{"Photo_MV26", "Tabbed", "Indented", "odd;name$(x)", "NoColon"}));
    EXPECT_TRUE(PrintQueueRemoval::queuesToRemove(QString()).isEmpty());
}

// One lpstat run, then one lpadmin -x run per picked queue, each as its own argument list. A name
// with spaces ends at the first space, so "B; rm -rf ~" removes queue "B;".
TEST(PrintQueueRemoval, RemovesEachQueueWithItsOwnProgramRun) {
    QList<QStringList> runs;
    PrintQueueRemoval::removeQueues([&](const QString& program, const QStringList& arguments) {
        runs.append(QStringList{program} + arguments);
        if (program == "lpstat") {
            return platform::ProgramResult{true,
                                           0,
                                           "device for A_MV26: usb://TVK/QP-MV26?serial=1\n"
                                           "device for B; rm -rf ~: usb://TVK/QP-MV26?serial=2\n",
                                           {}};
        }
        return platform::ProgramResult{true, 0, {}, {}};
    });
    EXPECT_EQ(runs, (QList<QStringList>{
                        {"lpstat", "-v"}, {"lpadmin", "-x", "A_MV26"}, {"lpadmin", "-x", "B;"}}));
}

// If lpstat cannot be run (ran false, exit -1), its error text is logged in one line and lpadmin
// is never run.
TEST(PrintQueueRemoval, MissingLpstatIsLoggedAndNothingElseRuns) {
    LogCapture log;
    QList<QStringList> runs;
    PrintQueueRemoval::removeQueues([&](const QString& program, const QStringList& arguments) {
        runs.append(QStringList{program} + arguments);
        return platform::ProgramResult{false, -1, {}, QStringLiteral("No such file or directory")};
    });
    EXPECT_EQ(runs, QList<QStringList>{(QStringList{"lpstat", "-v"})});
    EXPECT_EQ(log.lines(), QStringList{"could not run lpstat (No such file or directory); no print "
                                       "queues removed"});
}

// The query here is s= rather than serial=, so any query counts. lpadmin -x A exits 1 and is
// logged with that code; B still runs and, exiting 0, logs no failure.
TEST(PrintQueueRemoval, FailedRemovalIsLoggedAndTheOthersStillRun) {
    LogCapture log;
    QList<QStringList> runs;
    PrintQueueRemoval::removeQueues([&](const QString& program, const QStringList& arguments) {
        runs.append(QStringList{program} + arguments);
        if (program == "lpstat") {
            return platform::ProgramResult{true,
                                           0,
                                           "device for A: usb://TVK/QP-MV26?s=1\n"
                                           "device for B: usb://TVK/QP-MV26?s=2\n",
                                           {}};
        }
        return platform::ProgramResult{true, arguments.last() == "A" ? 1 : 0, {}, {}};
    });
    EXPECT_EQ(runs.size(), 3);
    EXPECT_TRUE(log.contains("lpadmin -x A failed (1)"));
    EXPECT_FALSE(log.contains("lpadmin -x B failed (0)"));
}
