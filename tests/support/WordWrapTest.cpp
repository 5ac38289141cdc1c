/*
 * Tests wordWrapped. Lines break at spaces so each fits the column count where it can, and
 * existing newlines start fresh lines. A word longer than the width stands alone on its line, and
 * a width of 0 or an empty text leaves the text as it is.
 */
#include <gtest/gtest.h>

#include "support/WordWrap.h"

TEST(WordWrap, BreaksEachLineAtSpacesWithinTheWidthAndKeepsLongWordsWhole) {
    const struct {
        const char* text;
        qsizetype columns;
        const char* wrapped;
    } cases[] = {
        {"use up all KR5 media before using", 12, "use up all\nKR5 media\nbefore using"},
        {"exactly ten", 11, "exactly ten"},
        {"first line\nsecond line here", 11, "first line\nsecond line\nhere"},
        {"a MV-KR5_300_0201.CWD b", 8, "a\nMV-KR5_300_0201.CWD\nb"},
        {"unchanged when the width is unknown", 0, "unchanged when the width is unknown"},
        {"", 10, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wordWrapped(QString::fromUtf8(c.text), c.columns), QString::fromUtf8(c.wrapped))
            << c.text << " at " << c.columns;
    }
}
