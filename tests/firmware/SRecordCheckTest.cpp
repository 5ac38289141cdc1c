/*
 * Checks the S-record validator: firstSRecordFailure names the first broken rule and its one-based
 * line, and verifySRecData gives the matching verdict. Table rows cover line endings, UTF-8,
 * lenient hex reading and count and checksum edge cases. A 10000-line file checks line numbering,
 * and 20000 seeded random edits compare the validator with referenceCheck, a literal line-by-line
 * version of the rules.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <cctype>

#include "firmware/SRecordCheck.h"

using firmware::firstSRecordFailure;
using firmware::SRecordFailure;
using firmware::SRecordRule;

namespace {

// An S1 record of 16 data bytes whose count, address and data add up to 0x1FF.
const QByteArray kSumsTo1FF =
    "S113"
    "0000"
    "FFED"
    "0000000000000000000000000000"
    "00";

// line is one-based and is 0 when no rule fails.
struct SRecordCase {
    const char* name;
    QByteArray data;
    std::optional<SRecordRule> rule;
    std::uint64_t line;
};

class SRecordCases : public ::testing::TestWithParam<SRecordCase> {};

// Invalid UTF-8 is reported even after a line with a bad checksum, so encoding is checked over the
// whole text first. Text stops at the first zero byte, which is why ZeroByteFirst passes instead
// of failing as noData. CR LF ends one line, but LF followed by CR ends two. "S900" fails its
// checksum: count 0 points the checksum at the count pair itself, 00, while 255 - 0 = 255 is
// wanted. "S9030000FC" passes because 3 + 0 + 0 = 3 and 255 - 3 = 0xFC.
const SRecordCase kCases[] = {
    {"EmptyData", "", SRecordRule::noData, 0},
    {"ValidWithLineFeeds",
     "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n", std::nullopt, 0},
    {"ValidWithCrLf", "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n",
     std::nullopt, 0},
    {"ValidWithoutFinalLineEnd", "S9030000FC", std::nullopt, 0},
    {"OnlyLineEnds", "\r\n\n\r\r\n", std::nullopt, 0},
    {"UnicodeLineEnds", "S9030000FC\xC2\x85S9030000FC\xE2\x80\xA8S9030000FC\xE2\x80\xA9",
     std::nullopt, 0},
    {"VerticalTabAndFormFeedEndLines", "S9030000FC\vS9030000FC\f", std::nullopt, 0},
    {"ChecksumZeroAfterSum1FF", kSumsTo1FF, std::nullopt, 0},
    {"ChecksumFFAfterSum1FF", kSumsTo1FF.chopped(2) + "FF", SRecordRule::checksumMismatch, 1},
    {"LowerCaseHexDigits", "S9030000fc", std::nullopt, 0},
    {"LowerCaseS", "s9030000FC", SRecordRule::noLeadingS, 1},
    {"SFollowedByALetter", "SA030000FC", SRecordRule::typeNotDigit, 1},
    {"OnePairTooMany", "S9030000FCFC", SRecordRule::countMismatch, 1},
    {"OnePairTooFew", "S90300FC", SRecordRule::countMismatch, 1},
    {"OddTrailingCharacterIgnored", "S9030000FCX", std::nullopt, 0},
    {"WrongChecksum", "S9030000FD", SRecordRule::checksumMismatch, 1},
    {"LoneS", "S", SRecordRule::typeNotDigit, 1},
    {"TooShortForACount", "S9", SRecordRule::countMismatch, 1},
    {"CountZeroHasNoChecksum", "S900", SRecordRule::checksumMismatch, 1},
    {"CountZeroWithOddCharacter", "S900F", SRecordRule::checksumMismatch, 1},
    // Only the leading hexadecimal digits of a pair count: "F" of "FG" is 15.
    {"LenientPairReading", "S1040000FGEC", std::nullopt, 0},
    {"NotHexadecimalReadsAsZero", "S10400XX00FB", std::nullopt, 0},
    {"TextEndsAtTheFirstZeroByte", QByteArray("S9030000FC\n\0garbage", 20), std::nullopt, 0},
    {"ZeroByteFirst", QByteArray("\0S", 2), std::nullopt, 0},
    {"InvalidUtf8", "S9030000FC\n\xFF\n", SRecordRule::notUtf8Text, 2},
    {"InvalidUtf8AfterABadLine", "S9030000FD\nS9030000FC\n\xC3", SRecordRule::notUtf8Text, 3},
    {"OverlongUtf8", "S9030000FC\xC0\x8A", SRecordRule::notUtf8Text, 1},
    {"Utf8Surrogate", "\xED\xA0\x80", SRecordRule::notUtf8Text, 1},
    {"NonAsciiInALine", "S9030000F\xC3\xA9", SRecordRule::checksumMismatch, 1},
    {"CrLfCountsAsOneLine", "S9030000FC\r\nS9030000FC\r\nxyz\r\n", SRecordRule::noLeadingS, 3},
    {"LoneCrAndLfCountTwoLines", "S9030000FC\n\rS9030000FC\nbad", SRecordRule::noLeadingS, 4},
};

}  // namespace

TEST_P(SRecordCases, FirstFailureAndItsLine) {
    const SRecordCase& row = GetParam();
    const auto failure = firstSRecordFailure(row.data);
    // The boolean verdict must agree with whether a failure is found.
    EXPECT_EQ(firmware::verifySRecData(row.data), !row.rule);
    ASSERT_EQ(failure.has_value(), row.rule.has_value());
    if (failure) {
        EXPECT_EQ(failure->rule, *row.rule);
        EXPECT_EQ(failure->line, row.line);
    }
}

INSTANTIATE_TEST_SUITE_P(SRecordCheck, SRecordCases, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SRecordCheck, EveryRuleHasADescription) {
    for (const auto rule :
         {SRecordRule::noData, SRecordRule::notUtf8Text, SRecordRule::noLeadingS,
          SRecordRule::typeNotDigit, SRecordRule::countMismatch, SRecordRule::checksumMismatch}) {
        // Each of the six rules must have a non-empty description.
        EXPECT_FALSE(firmware::describeSRecordRule(rule).isEmpty());
    }
}

TEST(SRecordCheck, ALargeValidFileWithOneBadRecordNamesItsLine) {
    QByteArray file;
    for (int line = 0; line < 10000; ++line) {
        file += kSumsTo1FF + "\r\n";
    }
    EXPECT_TRUE(firmware::verifySRecData(file));
    const qsizetype lineLength = kSumsTo1FF.size() + 2;
    file[lineLength * 6789 + 12] = 'E';
    const auto failure = firstSRecordFailure(file);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rule, SRecordRule::checksumMismatch);
    EXPECT_EQ(failure->line, 6790U);
}

namespace {

// The rules read literally, line by line on copies: the reference the
// in-place walk must agree with. ASCII text only.
bool referenceCheck(const QByteArray& text) {
    // Reads digits until the first non-hex character, so "FG" is 15 and "XX" is 0, as the lenient
    // table rows expect.
    const auto pairValue = [](const QByteArray& pair) {
        int value = 0;
        for (const char digit : pair) {
            if (!std::isxdigit(static_cast<unsigned char>(digit))) {
                break;
            }
            value = value * 16 + QByteArray(1, digit).toInt(nullptr, 16);
        }
        return value;
    };
    QByteArray normalised = text;
    // Turns every line end into LF. A CR LF then leaves an empty line, which the loop skips, so
    // only the verdict is compared, not line numbers.
    for (const char lineEnd : {'\r', '\v', '\f'}) {
        normalised.replace(lineEnd, '\n');
    }
    for (const QByteArray& line : normalised.split('\n')) {
        const qsizetype length = line.size();
        if (length == 0) {
            continue;
        }
        // The conditions run left to right, so line[1] is read only once the length is at least 2.
        if (line[0] != 'S' || length < 2 || line[1] < '0' || line[1] > '9' || length < 6) {
            return false;
        }
        const int count = pairValue(line.mid(2, 2));
        // Integer division drops an odd trailing character: "S9030000FCX" has length 11 and (11 -
        // 4) / 2 = 3 pairs.
        if ((length - 4) / 2 != count) {
            return false;
        }
        // The sum starts with the count and adds every pair before the last, that is the address
        // and the data.
        int sum = count;
        for (int pair = 0; pair + 1 < count; ++pair) {
            sum += pairValue(line.mid(4 + 2 * pair, 2));
        }
        // For count 0 the checksum position falls back onto the count pair.
        if (pairValue(line.mid(4 + 2 * (count - 1), 2)) != 255 - (sum % 256)) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(SRecordCheck, AgreesWithTheLiteralRulesOnMutatedFiles) {
    const QByteArray valid =
        "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n"
        "S113001000000000000000000000000000000000DC\nS9030000FC\r\n";
    // Mixes S, digits, hex letters of both cases, non-hex letters, a space and line ends, so edits
    // hit every rule.
    const char replacements[] = "S0123456789aAfFgGx \r\n\v";
    // A fixed seed makes every run try the same 20000 edited texts.
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        // Keeps the upper 24 bits of the state.
        return random >> 8;
    };
    int failing = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray text = valid;
        const int edits = int(next() % 3) + 1;
        for (int edit = 0; edit < edits; ++edit) {
            // text can never become empty, because at most three removals are made from a long
            // valid text, so the modulus is never zero.
            const auto at = qsizetype(next() % std::uint32_t(text.size()));
            // sizeof counts the literal's terminating zero, which is left out.
            const char replacement = replacements[next() % (sizeof replacements - 1)];
            switch (next() % 3) {
                case 0:
                    text[at] = replacement;
                    break;
                case 1:
                    text.insert(at, replacement);
                    break;
                default:
                    text.remove(at, 1);
                    break;
            }
        }
        const bool expected = referenceCheck(text);
        failing += expected ? 0 : 1;
        ASSERT_EQ(firmware::verifySRecData(text), expected) << text.toStdString();
    }
    // Both outcomes were exercised.
    EXPECT_GT(failing, 1000);
    EXPECT_LT(failing, 19900);
}
