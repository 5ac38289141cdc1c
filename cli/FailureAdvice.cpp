/*
 * Builds the advice the command line gives when an update has failed or is still waiting for the
 * printer, always ending in the same localized sentence: power-cycle the printer, then run the
 * update for it again. commandLineAdvice swaps each of the core's waiting phrases for that
 * sentence. waitingAdvice and failureAdviceLine add it only when it is absent, so it never appears
 * twice.
 */
#include "cli/FailureAdvice.h"

#include "platform/foundation/Bundle.h"

using platform::localized;

namespace {

const QString kRunAgain =
    QStringLiteral("Power-cycle it, then run `tbprinters-cli update --printer %1` again.");

QString runAgain(const QString& printer) {
    return localized(kRunAgain).arg(printer);
}

// The advice meant for a program that stays, each with the command line's.
const char* const kWaitingAdvice[] = {
    "Power-cycle the printer. The update goes on when it returns.",
    "Power-cycle the printer; the update goes on when it returns.",
    "Power-cycle it to go on.",
};

}  // namespace

QString failureAdviceLine(const QString& endingText, const QString& lastReturn,
                          const QString& printer) {
    const QString advice = runAgain(printer);
    // With no return text there is nothing to report; with the sentence already in the ending,
    // repeating it would say the same thing twice.
    if (lastReturn.isEmpty() || endingText.contains(advice)) {
        return {};
    }
    return lastReturn + QStringLiteral(". ") + advice;
}

QString waitingAdvice(const QString& endingText, const QString& printer) {
    const QString advised = commandLineAdvice(endingText, printer);
    const QString advice = runAgain(printer);
    // The ending may already have held a waiting phrase, which commandLineAdvice turned into the
    // sentence; only otherwise is it appended after a space.
    return advised.contains(advice) ? advised : advised + QLatin1Char(' ') + advice;
}

QString commandLineAdvice(const QString& text, const QString& printer) {
    QString advised = text;
    for (const char* waiting : kWaitingAdvice) {
        // Each waiting phrase is matched in its localized form, since the core's text arrives
        // translated.
        advised.replace(localized(QLatin1String(waiting)), runAgain(printer));
    }
    return advised;
}
