/*
 * Prints the recorded update attempts, optionally only those a --printer name matches, as an
 * aligned table or as JSON. runHistory reads every attempt from the shared history and sends any
 * problem met while reading to standard error. When the name matches no attempt, it looks at the
 * attached printers once to tell an unknown name from a printer with no updates. attemptsJson is
 * the JSON form on its own, for other callers.
 */
#include "cli/HistoryCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "Classes/UpdateOwnership.h"
#include "cli/PrinterChoice.h"
#include "cli/Session.h"
#include "cli/TextTable.h"
#include "history/ReportText.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

using platform::localized;
using namespace std::chrono_literals;

namespace {

// The longest wait for the printers to settle before the name is judged.
constexpr auto kSettleLimit = 60s;

QString dateText(const QDateTime& date) {
    // An invalid date is written as an empty string rather than Qt's invalid form.
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString resultText(const history::Attempt& attempt) {
    // An attempt without a result is still open.
    return attempt.result ? history::resultName(*attempt.result) : QStringLiteral("open");
}

QJsonObject attemptObject(const history::Attempt& attempt) {
    QJsonArray tables;
    for (const history::SentFile& table : attempt.start.colorTables) {
        tables.append(QJsonObject{{"name", table.name}, {"digest", table.digest}});
    }
    QJsonObject object{
        {"id", attempt.id},
        {"deviceKey", attempt.start.deviceKey},
        {"model", attempt.start.model},
        {"printerSerialNumber", attempt.start.printerSerial},
        {"usbLocation", attempt.start.usbLocation},
        {"firmwareBefore", attempt.start.firmwareBefore},
        {"firmwareFile", attempt.start.firmware.name},
        {"firmwareDigest", attempt.start.firmware.digest},
        {"colorTables", tables},
        {"started", dateText(attempt.started)},
        {"result", resultText(attempt)},
        {"message", attempt.message},
        {"firmwareAfter", attempt.firmwareAfter},
        {"colorTablesAfter", attempt.colorTablesAfter},
        {"ended", dateText(attempt.ended)},
        {"logFile", ReportText::homeAsTilde(attempt.logFile)},
    };
    // "status" appears only for attempts that have one; no key is written as null.
    if (attempt.status) {
        object.insert(QStringLiteral("status"), *attempt.status);
    }
    return object;
}

QStringList attemptRow(const history::Attempt& attempt) {
    // The text cells make the outside values inert; a missing serial shows "-" and a missing later
    // firmware shows "?".
    return {dateText(attempt.started),
            QStringLiteral("%1 %2").arg(inertText(attempt.start.model),
                                        attempt.start.printerSerial.isEmpty()
                                            ? QStringLiteral("-")
                                            : inertText(attempt.start.printerSerial)),
            QStringLiteral("%1 -> %2")
                .arg(inertText(attempt.start.firmwareBefore),
                     attempt.firmwareAfter.isEmpty() ? QStringLiteral("?")
                                                     : inertText(attempt.firmwareAfter)),
            localized(resultText(attempt)) +
                (attempt.message.isEmpty() ? QString()
                                           : QStringLiteral(": ") + inertText(attempt.message))};
}

// The attempts under a header row.
QString attemptsText(const std::vector<history::Attempt>& attempts) {
    if (attempts.empty()) {
        return {};
    }
    std::vector<QStringList> rows{
        {localized(QStringLiteral("Started")), localized(QStringLiteral("Printer")),
         localized(QStringLiteral("Firmware")), localized(QStringLiteral("Result"))}};
    for (const history::Attempt& attempt : attempts) {
        rows.push_back(attemptRow(attempt));
    }
    return alignedTable(rows);
}

}  // namespace

QString attemptsJson(const std::vector<history::Attempt>& attempts) {
    QJsonArray array;
    for (const history::Attempt& attempt : attempts) {
        array.append(attemptObject(attempt));
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

int runHistory(const Invocation& invocation) {
    const auto printer = invocation.given.value(QStringLiteral("--printer"));
    const auto updateHistory = history::UpdateHistory::shared();
    bool failed = false;
    // The reporter holds a reference to a local flag, so it is cleared below before this function
    // can return.
    updateHistory->setProblemReporter([&failed](const QString& problem) {
        failed = true;
        std::fputs(
            QStringLiteral("tbprinters-cli: %1\n").arg(inertText(problem)).toUtf8().constData(),
            stderr);
    });
    const std::vector<history::Attempt> recorded = updateHistory->attempts();
    // The unfiltered list is kept so an unknown name can still be checked against every recorded
    // attempt.
    std::vector<history::Attempt> attempts = recorded;
    if (printer) {
        std::erase_if(attempts, [&printer](const history::Attempt& attempt) {
            return !namesAttempt(*printer, attempt);
        });
    }
    updateHistory->setProblemReporter(nullptr);
    // A problem while reading fails the run, with nothing on standard output.
    if (failed) {
        return kExitFailure;
    }
    // Only a name no attempt has is looked for on the bus: an attached
    // printer without an update is no mistake.
    if (printer && attempts.empty()) {
        // Set before the session opens; the session here only looks for printers.
        UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::never);
        Session session(invocation);
        session.settle(kSettleLimit);
        // Text comes back only for a name that matches neither an attached printer nor a recorded
        // attempt. An attached printer without updates falls through to an empty listing and
        // success.
        if (const auto unknown = unknownPrinterText(*printer, session.printers(), recorded)) {
            std::fputs(QStringLiteral("tbprinters-cli: %1\n").arg(*unknown).toUtf8().constData(),
                       stderr);
            return kExitFailure;
        }
    }
    const QString output = invocation.json ? attemptsJson(attempts) : attemptsText(attempts);
    std::fputs(output.toUtf8().constData(), stdout);
    return kExitSuccess;
}
