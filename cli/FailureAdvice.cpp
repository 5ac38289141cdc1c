#include "cli/FailureAdvice.h"

#include "platform/foundation/Bundle.h"

using platform::localized;

namespace {

const QString kRunAgain = QStringLiteral("Power-cycle it, then run `tbprinters-cli update` again.");

// The advice meant for a program that stays, each with the command line's.
const char* const kWaitingAdvice[] = {
    "Power-cycle the printer. The update goes on when it returns.",
    "Power-cycle the printer; the update goes on when it returns.",
    "Power-cycle it to go on.",
};

}  // namespace

QString failureAdviceLine(const QString& endingText, const QString& lastReturn) {
    const QString runAgain = localized(kRunAgain);
    if (lastReturn.isEmpty() || endingText.contains(runAgain)) {
        return {};
    }
    return lastReturn + QStringLiteral(". ") + runAgain;
}

QString waitingAdvice(const QString& endingText) {
    const QString advised = commandLineAdvice(endingText);
    const QString runAgain = localized(kRunAgain);
    return advised.contains(runAgain) ? advised : advised + QLatin1Char(' ') + runAgain;
}

QString commandLineAdvice(const QString& text) {
    QString advised = text;
    for (const char* advice : kWaitingAdvice) {
        advised.replace(localized(QLatin1String(advice)), localized(kRunAgain));
    }
    return advised;
}
