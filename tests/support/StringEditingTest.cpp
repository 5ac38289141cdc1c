/*
 * Tests two string editors from KOVRIN_NSStringAdditions. stringByReplacingSubStrings runs each
 * search string over the range in turn, working on the result of the one before.
 * stringByDeletingCharactersInSet removes every code point its set predicate accepts.
 */
#include <gtest/gtest.h>

#include "support/KOVRIN_NSStringAdditions.h"

using namespace KOVRIN_NSStringAdditions;

// Search strings pair with values by index, and a search string without a value is replaced by
// nothing, so removing "two" leaves two spaces. Matches don't overlap: "aa" in "aaa" matches once,
// at the front, or at the back with Backwards. Anchored allows only a match at the start of the
// range, or at its end with Backwards. A range past the end or a negative location gives nullopt,
// while an empty range at the end is valid.
TEST(StringByReplacingSubStrings, ReplacesInTurnWithinTheRange) {
    const struct Case {
        const char* what;
        QString receiver;
        QStringList searchList;
        QStringList valueList;
        CompareOptions options;
        Range range;
        std::optional<QString> expected;
    } cases[] = {
        {"fewer values than search strings",
         "one two three",
         {"one", "two"},
         {"1"},
         {},
         {0, 13},
         "1  three"},
        {"text outside the range stays",
         "cat cat cat",
         {"cat"},
         {"dog"},
         {},
         {4, 3},
         "cat dog cat"},
        {"each works on the result before", "abc", {"a", "b"}, {"b", "c"}, {}, {0, 3}, "ccc"},
        {"case-insensitive",
         "Cat CAT cat",
         {"cat"},
         {"x"},
         CompareOption::CaseInsensitive,
         {0, 11},
         "x x x"},
        {"case-sensitive by default", "Cat CAT cat", {"cat"}, {"x"}, {}, {0, 11}, "Cat CAT x"},
        {"from the front", "aaa", {"aa"}, {"b"}, {}, {0, 3}, "ba"},
        {"from the back", "aaa", {"aa"}, {"b"}, CompareOption::Backwards, {0, 3}, "ab"},
        {"anchored at the start", "abab", {"ab"}, {"x"}, CompareOption::Anchored, {0, 4}, "xab"},
        {"anchored at the end",
         "abab",
         {"ab"},
         {"x"},
         CompareOption::Anchored | CompareOption::Backwards,
         {0, 4},
         "abx"},
        {"an empty search string matches nothing", "abc", {""}, {"x"}, {}, {0, 3}, "abc"},
        {"empty range at the end", "abc", {"a"}, {"x"}, {}, {3, 0}, "abc"},
        {"range past the end", "abc", {"a"}, {"x"}, {}, {2, 2}, std::nullopt},
        {"negative location", "abc", {"a"}, {"x"}, {}, {-1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            stringByReplacingSubStrings(c.receiver, c.searchList, c.valueList, c.options, c.range),
            c.expected)
            << c.what;
    }
}

TEST(StringByDeletingCharactersInSet, RemovesEveryCodePointOfTheSet) {
    // The emoji is a single code point outside the BMP and is removed whole.
    EXPECT_EQ(stringByDeletingCharactersInSet(QStringLiteral("a-b_c😀d-"),
                                              characterSetWithCharactersInString("-_😀")),
              "abcd");
    const CharacterSet digits = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    EXPECT_EQ(stringByDeletingCharactersInSet("r2d2 c3po", digits), "rd cpo");
    EXPECT_EQ(stringByDeletingCharactersInSet("", digits), "");
}
