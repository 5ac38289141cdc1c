/*
 * Checks two helpers. Date formatting uses a TR35 pattern, where yyyy, MM and Q give year, month
 * and quarter and 'Q' is a literal. pathToSelf must name an absolute, executable file called
 * support_tests.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "support/KOVRIN_NSDateAdditions.h"
#include "support/KOVRIN_NSObjectAdditions.h"

TEST(StringWithUTSFormat, FormatsWithATr35Pattern) {
    // 2026-06-15 12:00 UTC: the same month in every time zone.
    const std::chrono::system_clock::time_point date{std::chrono::seconds(1781524800)};
    EXPECT_EQ(KOVRIN_NSDateAdditions::stringWithUTSFormat(date, QStringLiteral("yyyy-MM 'Q'Q")),
              QStringLiteral("2026-06 Q2"));
}

TEST(PathToSelf, IsTheRunningExecutable) {
    const std::optional<QString> path = KOVRIN_NSObjectAdditions::pathToSelf();
    ASSERT_TRUE(path);
    const QFileInfo self(*path);
    EXPECT_TRUE(self.isAbsolute());
    EXPECT_TRUE(self.isExecutable());
    EXPECT_EQ(self.fileName(), QStringLiteral("support_tests"));
}
