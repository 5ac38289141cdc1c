/*
 * Tests two comparators from KOVRIN_NSStringAdditions that return std::weak_ordering.
 * numericalCaseInsensitiveCompare compares digit runs by value and ignores case;
 * myLocalizedCompare compares only the last path component, without its final extension. Each case
 * is checked in one direction.
 */
#include <gtest/gtest.h>

#include "support/KOVRIN_NSStringAdditions.h"

using namespace KOVRIN_NSStringAdditions;

namespace {

// Turns the ordering into a word so that EXPECT_STREQ failures print something readable.
const char* name(std::weak_ordering order) {
    if (order < 0) {
        return "less";
    }
    return order > 0 ? "greater" : "equivalent";
}

struct Case {
    const char* receiver;
    const char* other;
    std::weak_ordering expected;
};

}  // namespace

TEST(NumericalCaseInsensitiveCompare, DigitRunsCompareByValueAndCaseIsIgnored) {
    const Case cases[] = {
        {"a2", "A10", std::weak_ordering::less},
        {"file9", "File10", std::weak_ordering::less},
        {"File10", "file9", std::weak_ordering::greater},
        {"File10", "file10", std::weak_ordering::equivalent},
        {"IMG_100.jpg", "img_20.JPG", std::weak_ordering::greater},
        {"alpha", "Beta", std::weak_ordering::less},
        {"résumé", "resume", std::weak_ordering::greater},  // accents still count
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name(numericalCaseInsensitiveCompare(QString::fromUtf8(c.receiver),
                                                          QString::fromUtf8(c.other))),
                     name(c.expected))
            << c.receiver << " vs " << c.other;
    }
}

TEST(MyLocalizedCompare, ComparesFileNamesWithoutFolderAndExtension) {
    // "ALPHA.tar.gz" equals "alpha.tar.doc", so only the last extension goes. A trailing slash is
    // dropped, and a leading-dot name like ".profile" is kept whole.
    const Case cases[] = {
        {"b/Alpha.txt", "alpha.doc", std::weak_ordering::equivalent},
        {"/x/y/ALPHA.tar.gz", "alpha.tar.doc", std::weak_ordering::equivalent},
        {"folder/Name/", "name", std::weak_ordering::equivalent},
        {"a/.profile", ".PROFILE", std::weak_ordering::equivalent},
        {"b/Alpha.txt", "beta.txt", std::weak_ordering::less},
        {"file9", "file10", std::weak_ordering::greater},  // digits as text here
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(
            name(myLocalizedCompare(QString::fromUtf8(c.receiver), QString::fromUtf8(c.other))),
            name(c.expected))
            << c.receiver << " vs " << c.other;
    }
}
