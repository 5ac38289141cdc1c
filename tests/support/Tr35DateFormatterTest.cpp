#include <gtest/gtest.h>

#include "support/Tr35DateFormatter.h"

using support::Tr35DateFormatter;

namespace {

Tr35DateFormatter::TimePoint utc(int64_t epochMillis) {
    return Tr35DateFormatter::TimePoint(std::chrono::milliseconds(epochMillis));
}

}  // namespace

// "YYYY" is the week-based year, whose turn depends on the locale's week rules:
// in en_US the week holding 1 January is week 1, in de_DE a week needs four days
// of the new year.
TEST(Tr35DateFormatter, WeekBasedYearFollowsTheLocale) {
    struct Case {
        const char* locale;
        int64_t when;  // UTC milliseconds
        const char* expected;
    } const cases[] = {
        {"en_US", 1798675200000, "2027/12/31"},  // 2026-12-31, Thursday
        {"de_DE", 1798675200000, "2026/12/31"},
        {"en_US", 1798761600000, "2027/01/01"},  // 2027-01-01, Friday
        {"de_DE", 1798761600000, "2026/01/01"},
        {"de_DE", 1799020800000, "2027/01/04"},  // Monday of ISO week 1
    };
    for (const auto& c : cases) {
        const Tr35DateFormatter formatter(QStringLiteral("YYYY/MM/dd"), c.locale,
                                          QStringLiteral("UTC"));
        EXPECT_EQ(formatter.format(utc(c.when)), QString::fromLatin1(c.expected))
            << c.locale << " " << c.when;
    }
}

TEST(Tr35DateFormatter, MillisecondsAndZoneOffset) {
    const Tr35DateFormatter formatter(QStringLiteral("[YYYY/MM/dd HH:mm:ss.SSS Z]"), "en_US",
                                      QStringLiteral("Europe/Berlin"));
    // 2026-01-31 08:05:07.042 UTC
    EXPECT_EQ(formatter.format(utc(1769846707042)),
              QStringLiteral("[2026/01/31 09:05:07.042 +0100]"));
}
