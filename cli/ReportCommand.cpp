/*
 * Runs the report command and builds the hint that points to it. runReport forbids carrying on any
 * update, opens a Session and waits up to 60 seconds for the printers to settle. It then checks
 * the --printer name against the printers and the recorded history, writes the diagnostic report
 * to -o or to a default file name, and prints the report's absolute path on standard output. Every
 * failure prints a message on standard error and returns kExitFailure.
 */
#include "cli/ReportCommand.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "Classes/PrinterUpdate.h"
#include "Classes/UpdateOwnership.h"
#include "cli/DiagnosticReport.h"
#include "cli/PrinterChoice.h"
#include "cli/Session.h"
#include "history/ReportText.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kSettleLimit = 60s;

void print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

}  // namespace

// printerName is inserted as it is given. The result ends in a newline, ready to be printed after
// the failure message.
QString reportSuggestion(const QString& printerKey, const QString& printerName) {
    // A printer another program is updating was only left alone: nothing
    // happened here to report.
    if (PrinterUpdate::of(printerKey)->otherOwner()) {
        return {};
    }
    return QStringLiteral("tbprinters-cli: %1\n")
        .arg(platform::localized(QStringLiteral("to send what happened to whoever helps: %1"))
                 .arg(QStringLiteral("tbprinters-cli report --printer ") + printerName));
}

int runReport(const Invocation& invocation) {
    const auto printer = invocation.given.value(QStringLiteral("--printer"));
    const auto output = invocation.given.value(QStringLiteral("-o"));
    // Only reads: an update another program left is shown, never carried on.
    UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::never);
    Session session(invocation);
    if (!session.settle(kSettleLimit)) {
        print(stderr, platform::localized(
                          QStringLiteral("tbprinters-cli: the printers did not settle in time\n")));
        return kExitFailure;
    }
    if (printer) {
        if (const auto unknown = unknownPrinterText(*printer, session.printers(),
                                                    history::UpdateHistory::shared()->attempts())) {
            print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(*unknown));
            return kExitFailure;
        }
    }
    // A relative -o path is resolved against the current folder, and the absolute path is what the
    // command prints.
    const QString path = QFileInfo(output.value_or(diagnosticReportFileName())).absoluteFilePath();
    // The optional printer name is passed on unchanged, so without --printer the report gets no
    // name.
    if (const auto failed = writeDiagnosticReport(
            path, {session.printers(), session.printerProblems(), session.usbFailure(), printer})) {
        print(stderr, platform::localized(
                          QStringLiteral("tbprinters-cli: the report %1 cannot be written: %2\n"))
                          .arg(inertText(QDir::toNativeSeparators(path)), *failed));
        return kExitFailure;
    }
    // Only the path goes to standard output, so a script can capture it.
    print(stdout, QStringLiteral("%1\n").arg(inertText(path)));
    return kExitSuccess;
}
