#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "TerminalRun.h"
#include "cli/CommandLine.h"

// On a terminal the update's progress is one line rewritten in place; piped
// into a file, every step is a line of its own.
namespace {

// The lines as the terminal shows them in the end: each one as its last
// rewrite left it.
QList<QByteArray> shownLines(const QByteArray& output) {
    QList<QByteArray> lines;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype rewritten = line.lastIndexOf(kRewrite);
        lines.append(rewritten < 0 ? line : line.mid(rewritten + qsizetype(strlen(kRewrite))));
    }
    return lines;
}

// The seconds a progress line shows, as in "[   0.2 s] ..."; none for another line.
std::optional<double> secondsOf(const QByteArray& line) {
    if (!line.startsWith('[') || !line.contains(" s] ")) {
        return std::nullopt;
    }
    return line.mid(1, line.indexOf(" s] ") - 1).trimmed().toDouble();
}

}  // namespace

// The user reads each dialog for a while: each step is said once, none is
// said again after a dialog, and the time the user read is no time of the
// update's.
TEST(UpdateOnATerminal, EachStepIsSaidOnceAndTheDialogsTimeIsLeftOut) {
    using namespace std::chrono_literals;
    const Typist typist{{{"I Agree", "y\n"}, {"Choose 1-2", "2\n"}, {"Choose 1-2", "2\n"}}, 1500ms};
    const TerminalRun run = runOnTerminal(
        QStringLiteral("--simulate MV-KR5:firmware=02.05:time-scale=0.01 update").split(' '), {}, 0,
        nullptr, typist);
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.output.toStdString();
    const QList<QByteArray> lines = shownLines(run.output);
    for (const char* step : {"] Checking the update files", "] Checking that the printer is ready",
                             "] Writing firmware ...", "] Updating color tables ..."}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [step](const QByteArray& line) { return line.contains(step); }),
                  1)
            << step << "\n"
            << run.output.toStdString();
    }
    const auto succeeded = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
        return line.contains("] succeeded: ");
    });
    ASSERT_NE(succeeded, lines.end()) << run.output.toStdString();
    // Three dialogs read for 1.5 s each; the update itself takes a fraction of that.
    const std::optional<double> seconds = secondsOf(*succeeded);
    ASSERT_TRUE(seconds) << succeeded->toStdString();
    EXPECT_LT(*seconds, 3.0) << run.output.toStdString();
}

TEST(UpdateOnATerminal, ProgressIsRewrittenInPlaceOnlyOnATerminal) {
    // Restarts of 1.2 s: long enough for the wait to count on once.
    const QStringList arguments =
        QStringLiteral("--simulate MV-KR5:restart-seconds=120:time-scale=0.01 update --yes")
            .split(' ');

    const TerminalRun onTerminal = runOnTerminal(arguments);
    ASSERT_EQ(onTerminal.exitStatus, kExitSuccess) << onTerminal.output.toStdString();
    EXPECT_TRUE(onTerminal.output.contains(QByteArray(kRewrite) + "["))
        << onTerminal.output.toStdString();
    // The ending keeps its line, and the alerts start on a line of their own.
    EXPECT_TRUE(
        onTerminal.output.contains("succeeded: Firmware version updated from 02.03 to 02.06\r\n"))
        << onTerminal.output.toStdString();
    EXPECT_FALSE(onTerminal.output.contains("Writing firmware ...*** "));
    // Each step keeps its line: only the newest is rewritten.
    EXPECT_TRUE(onTerminal.output.contains("] Writing firmware ...\r\n"))
        << onTerminal.output.toStdString();
    EXPECT_TRUE(onTerminal.output.contains(
        "restarting: The printer restarts in its firmware update mode (waiting 1 s)"))
        << onTerminal.output.toStdString();
    EXPECT_TRUE(onTerminal.output.contains("\r\n*** Firmware update was successful!"))
        << onTerminal.output.toStdString();

    QProcess piped;
    piped.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tbprinters-cli"),
                QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes").split(' '));
    piped.closeWriteChannel();
    ASSERT_TRUE(piped.waitForFinished(60000));
    EXPECT_EQ(piped.exitCode(), kExitSuccess);
    const QByteArray lines = piped.readAllStandardOutput();
    EXPECT_FALSE(lines.contains(kRewrite)) << lines.toStdString();
    EXPECT_TRUE(lines.contains("] Writing firmware ...\n")) << lines.toStdString();
}

// A terminal wraps a line wider than itself, and only its last row could be
// rewritten: the line counting on is cut to the width, and written whole
// once it is finished, broken between words as the dialogs are.
TEST(UpdateOnATerminal, ALineWiderThanTheTerminalIsCutWhileItCountsOn) {
    constexpr unsigned short kColumns = 60;
    const TerminalRun run = runOnTerminal(
        QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes").split(' '), {}, kColumns);
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.output.toStdString();
    int cut = 0;
    // What is drawn between two rewrites was drawn while counting on; a
    // line break after it finished it.
    for (qsizetype at = run.output.indexOf(kRewrite); at >= 0;) {
        const qsizetype start = at + qsizetype(sizeof kRewrite) - 1;
        at = run.output.indexOf(kRewrite, start);
        const QByteArray drawn = run.output.mid(start, at < 0 ? -1 : at - start);
        if (at < 0 || drawn.contains('\n')) {
            continue;
        }
        EXPECT_LT(QString::fromUtf8(drawn).size(), kColumns) << drawn.toStdString();
        cut += drawn.endsWith("...");
    }
    EXPECT_GT(cut, 0) << run.output.toStdString();
    // What each row shows in the end (after its last rewrite): finished
    // lines, and the dialogs, broken between words within the width.
    QString joined;
    for (const QByteArray& row : run.output.split('\n')) {
        const qsizetype last = row.lastIndexOf(kRewrite);
        const QString shown =
            QString::fromUtf8(last < 0 ? row : row.mid(last + qsizetype(sizeof kRewrite) - 1))
                .remove(QLatin1Char('\r'));
        EXPECT_LE(shown.size(), kColumns) << shown.toStdString();
        joined += (shown.startsWith(QLatin1Char(' ')) ? QString() : QStringLiteral("\n")) +
                  shown.trimmed() + QLatin1Char(' ');
    }
    EXPECT_TRUE(joined.contains(
        "restarting: Programming; the printer restarts with its new firmware (waiting "))
        << joined.toStdString();
}

// Several printers: one agreement on the terminal answers for all of them,
// a printer found in its update mode among them; their lines are never
// drawn in place, as several printers' lines would overwrite each other.
TEST(UpdateOnATerminal, OneAgreementAnswersForEveryPrinter) {
    const QStringList arguments =
        QStringLiteral(
            "--simulate MV-KR5:time-scale=0.01,MV-KR5:time-scale=0.01:update-mode "
            "update --all")
            .split(' ');

    const TerminalRun agreed = runOnTerminal(arguments, "y\n2\n");
    ASSERT_EQ(agreed.exitStatus, kExitSuccess) << agreed.output.toStdString();
    EXPECT_EQ(agreed.output.count("I Agree? [y/N]"), 1) << agreed.output.toStdString();
    EXPECT_EQ(agreed.output.count("Attention:"), 1) << agreed.output.toStdString();
    EXPECT_FALSE(agreed.output.contains("-- Warning --")) << agreed.output.toStdString();
    EXPECT_TRUE(agreed.output.contains("These printers will be updated:"));
    EXPECT_EQ(agreed.output.count("  succeeded"), 2) << agreed.output.toStdString();
    EXPECT_FALSE(agreed.output.contains(kRewrite));

    // A German user agrees with a "j".
    const TerminalRun german = runOnTerminal(arguments, "j\n2\n", 0, "de_DE.UTF-8");
    EXPECT_EQ(german.exitStatus, kExitSuccess) << german.output.toStdString();
    EXPECT_EQ(german.output.count("Ich stimme zu? [j/N]"), 1) << german.output.toStdString();
    EXPECT_EQ(german.output.count("  erfolgreich"), 2) << german.output.toStdString();

    const TerminalRun declined = runOnTerminal(arguments, "n\n1\n");
    EXPECT_EQ(declined.exitStatus, kExitFailure);
    EXPECT_TRUE(declined.output.contains("not agreed; no printer was updated"))
        << declined.output.toStdString();
    // Not even the printer that asked as soon as it was found.
    EXPECT_FALSE(declined.output.contains("Writing firmware")) << declined.output.toStdString();
}

// Several printers' lines on a narrow terminal: each is broken between
// words, its further lines under its text after the printer's name and time.
TEST(UpdateOnATerminal, EveryPrintersLinesBreakBetweenWords) {
    const TerminalRun run =
        runOnTerminal(QStringLiteral("--simulate MV-KR5:firmware=02.05:time-scale=0.01,"
                                     "MV-KR5:firmware=02.05:time-scale=0.01 update --all --yes")
                          .split(' '),
                      {}, 60);
    ASSERT_EQ(run.exitStatus, kExitSuccess) << run.output.toStdString();
    const QList<QByteArray> lines = shownLines(run.output);
    for (const QByteArray& line : lines) {
        EXPECT_LE(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line).size(), 60)
            << line.toStdString();
    }
    const QByteArray under(21, ' ');
    EXPECT_TRUE(run.output.contains("\nTKR500104 [")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("] restarting: Programming; the printer\r\n" + under +
                                    "restarts with its new firmware\r\n"))
        << run.output.toStdString();
}

// Enter at the agreement without agreeing declines it: nothing is sent, the
// program ends by itself, saying so, and never takes Enter for "Quit".
TEST(UpdateOnATerminal, EnterWithoutAgreeingDeclinesTheUpdate) {
    const TerminalRun declined = runOnTerminal(
        QStringLiteral("--simulate MV-KR5:time-scale=0.01 update").split(' '), "\n\n");
    EXPECT_EQ(declined.exitStatus, kExitFailure);
    EXPECT_TRUE(declined.output.contains("  [2] Continue (default)"))
        << declined.output.toStdString();
    EXPECT_TRUE(declined.output.contains("-> nothing chosen")) << declined.output.toStdString();
    EXPECT_TRUE(declined.output.contains("cancelled: not agreed")) << declined.output.toStdString();
    EXPECT_FALSE(declined.output.contains("Writing firmware")) << declined.output.toStdString();
}
