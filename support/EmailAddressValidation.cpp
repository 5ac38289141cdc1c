#include <unicode/regex.h>

#include <memory>

#include "platform/foundation/SystemLog.h"
#include "support/EmailAddressPattern.h"
#include "support/KOVRIN_Log.h"

namespace {

// A bound on the matcher's work (ICU counts its steps; 1000 is about a tenth of
// a second on a current machine). The rule backtracks exponentially on some
// inputs, such as a long run of backslashes in an address literal; those are
// refused instead of running for hours. ICU keeps its backtracking stack on the
// heap under its default limit, so the C stack is safe as well.
constexpr int32_t kMatchTimeLimit = 1000;

const icu::RegexPattern* emailAddressRule() {
    static const std::unique_ptr<icu::RegexPattern> rule = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(false, support::kEmailAddressPattern.data(),
                               static_cast<int32_t>(support::kEmailAddressPattern.size())),
            where, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return rule.get();
}

}  // namespace

bool KOVRIN_Log::validateEmailAddress(const QString& emailAddress) {
    platform::NSLog(QStringLiteral("Passed emailAddress=[%1] with length=[%2]...")
                        .arg(emailAddress, QString::number(emailAddress.size())));
    const icu::RegexPattern* rule = emailAddressRule();
    if (rule == nullptr) {
        return false;
    }
    const QString lowered = emailAddress.toLower();
    const icu::UnicodeString subject(false, reinterpret_cast<const UChar*>(lowered.utf16()),
                                     static_cast<int32_t>(lowered.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(rule->matcher(subject, status));
    if (U_FAILURE(status)) {
        return false;
    }
    matcher->setTimeLimit(kMatchTimeLimit, status);
    // A time-out or a full backtracking stack fails the match with an error.
    const bool matches = matcher->matches(status);
    return U_SUCCESS(status) && matches;
}
