#include <gtest/gtest.h>

#include "support/InertText.h"

namespace {

// Builds a QString from raw UTF-16 units, so that lone surrogates can be placed where a string
// literal could not hold them.
QString units(std::initializer_list<char16_t> codeUnits) {
    QString text;
    for (const char16_t unit : codeUnits) {
        text.append(QChar(unit));
    }
    return text;
}

}  // namespace

TEST(InertText, EscapesWhatCouldActOnATerminalOrFakeText) {
    const struct Case {
        const char* what;
        QString text;
        QString shown;
    } cases[] = {
        {"plain text stays", QStringLiteral("MV-KR5 TKR5X0001 02.10"),
         QStringLiteral("MV-KR5 TKR5X0001 02.10")},
        {"letters beyond ASCII and beyond the BMP stay", QStringLiteral(u"Größe 照片 \U0001F5A8"),
         QStringLiteral(u"Größe 照片 \U0001F5A8")},
        {"a terminal title, cursor moves and colours",
         QStringLiteral("\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK"),
         QStringLiteral(R"(\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK)")},
        {"carriage return, line feed and tab", QStringLiteral("a\rb\nc\td"),
         QStringLiteral(R"(a\x0db\x0ac\x09d)")},
        {"a zero byte ends nothing", QString::fromUtf8("A\0B", 3), QStringLiteral(R"(A\x00B)")},
        {"DEL and the C1 controls", QStringLiteral(u"\x7f\x85\x9b[2J"),
         QStringLiteral(R"(\x7f\u0085\u009b[2J)")},
        {"what decoding left of invalid bytes", QString::fromUtf8("ab\xff\xc3(c"),
         QStringLiteral(R"(ab\ufffd\ufffd(c)")},
        {"lone surrogates", units({u'a', 0xDC80, u'b', 0xD800}),
         QStringLiteral(R"(a\udc80b\ud800)")},
        // A high surrogate pairs only with a low one: what follows it
        // otherwise is judged by itself.
        {"a lone high surrogate before a letter", units({u'a', 0xD800, u'b'}),
         QStringLiteral(R"(a\ud800b)")},
        {"a lone high surrogate before a terminal escape",
         units({u'a', 0xD800, 0x1B, u'[', u'2', u'J'}), QStringLiteral(R"(a\ud800\x1b[2J)")},
        {"a lone high surrogate before a line feed", units({0xD800, u'\n', u'x'}),
         QStringLiteral(R"(\ud800\x0ax)")},
        {"bidi controls that turn text around", QStringLiteral(u"OK\u202Egpj.exe\u2066x\u2069"),
         QStringLiteral(R"(OK\u202egpj.exe\u2066x\u2069)")},
        {"invisible characters", QStringLiteral(u"a\u200Bb\uFEFFc\u00ADd\u2028e"),
         QStringLiteral(R"(a\u200bb\ufeffc\u00add\u2028e)")},
        {"a format character beyond the BMP", QStringLiteral(u"a\U000E0001b"),
         QStringLiteral(R"(a\U000e0001b)")},
        {"backslashes stay, so escaping twice changes nothing", QStringLiteral(R"(C:\x1b \u202e)"),
         QStringLiteral(R"(C:\x1b \u202e)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inertText(c.text), c.shown) << c.what;
        // Backslashes are never escaped, so escaping the output again must give the same text.
        EXPECT_EQ(inertText(inertText(c.text)), c.shown) << c.what << ", twice";
    }
}

TEST(InertText, LinesKeepTheirLineFeedsOnly) {
    // The carriage return before the final line feed is escaped. Only the line feeds stay raw.
    EXPECT_EQ(inertLines(QStringLiteral("first\x1b[2K\nsecond\r\n")),
              QStringLiteral("first\\x1b[2K\nsecond\\x0d\n"));
}
