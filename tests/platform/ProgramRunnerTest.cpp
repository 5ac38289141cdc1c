/*
 * Checks platform::runProgram: the child runs with LC_ALL set to C even when the caller's
 * environment names another language, each argument reaches the program unchanged with no shell in
 * between, a program that cannot be found comes back with started false and an error text, and a
 * nonzero exit code is kept as it is.
 */
#include <gtest/gtest.h>

#include "ScopedEnvironmentVariable.h"
#include "platform/foundation/ProgramRunner.h"

TEST(ProgramRunner, RunsTheProgramInTheCLocaleWhateverTheUsersLanguage) {
    const ScopedEnvironmentVariable language("LANG", "ja_JP.UTF-8");
    const ScopedEnvironmentVariable everything("LC_ALL", "ja_JP.UTF-8");
    const platform::ProgramResult result = platform::runProgram("env", {});
    ASSERT_TRUE(result.started) << result.errorText.toStdString();
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = QString::fromLocal8Bit(result.standardOutput).split('\n');
    // env prints each variable as NAME=value on its own line, so the lines can be checked whole.
    EXPECT_TRUE(lines.contains("LC_ALL=C"));
    EXPECT_FALSE(lines.contains("LC_ALL=ja_JP.UTF-8"));
}

TEST(ProgramRunner, HandsEachArgumentOverAsItIsWithoutAShell) {
    const QStringList arguments = {"%s|", "a b", "$(touch x); `id` *", "'\"", ""};
    // printf reuses its format "%s|" for each remaining argument, so the four print as "a b|",
    // "$(touch x); `id` *|", "'\"|" and, for the empty one, a lone "|". Anything a shell would
    // expand comes out literally.
    const platform::ProgramResult result = platform::runProgram("printf", arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(QString::fromLocal8Bit(result.standardOutput), "a b|$(touch x); `id` *|'\"||");
}

TEST(ProgramRunner, AMissingProgramIsReportedAsNotStarted) {
    const platform::ProgramResult result = platform::runProgram("tbprinters-no-such-program", {});
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.errorText.isEmpty());
}

TEST(ProgramRunner, AFailingProgramKeepsItsExitCode) {
    const platform::ProgramResult result = platform::runProgram("false", {});
    ASSERT_TRUE(result.started);
    // false exits with 1, and that code is reported while started stays true.
    EXPECT_EQ(result.exitCode, 1);
}
