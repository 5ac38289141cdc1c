#include <gtest/gtest.h>

#include "SystemLogRecorder.h"
#include "support/EmailAddressPattern.h"
#include "support/KOVRIN_Log.h"

TEST(ValidateEmailAddress, ThePatternIsTheFullRule) {
    EXPECT_EQ(support::kEmailAddressPattern.size(), 430U);
    // Each part of the rule, where it lets an address through and where it stops one.
    const struct {
        const char* address;
        bool matches;
    } cases[] = {
        // The local part: atoms joined by single dots, or one quoted string.
        {"x@y.z", true},
        {"1234567890@example.com", true},
        {"a.b.c@example.com", true},
        {"a.@example.com", false},
        {"a@b@example.com", false},
        {"\"john..doe\"@example.com", true},
        {"\"a\\ b\"@example.com", true},  // an escaped space
        {"\"a b\"@example.com", false},   // a bare space is no quoted text
        {"\"unterminated@example.com", false},
        // Compared lower-cased.
        {"USER@EXAMPLE.COM", true},
        // The domain: labels of letters, digits and inner hyphens, at least two.
        {"user@a.b", true},
        {"user@123.example", true},
        {"user@d-e.f-g.example", true},
        {"user@example-.com", false},
        {"user@.example.com", false},
        {"user@example..com", false},
        {"user@exa_mple.com", false},
        {"user@exa mple.com", false},
        {"user@example.com\n", false},
        // Address literals: four octets up to 255, or a tag and its text.
        {"user@[0.0.0.0]", true},
        {"user@[255.255.255.255]", true},
        {"user@[256.1.1.1]", false},
        {"user@[1.2.3]", false},
        {"user@[1.2.3.4.5]", false},
        {"user@[1.2.3.4", false},
        {"user@[1.2.3.tag:text]", true},
        {"user@[1.2.3.tag:]", false},
        // The tag's text takes every character from "!" to DEL, "]" among them.
        {"user@[1.2.3.tag:a]b]", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KOVRIN_Log::validateEmailAddress(QString::fromUtf8(c.address)), c.matches)
            << c.address;
    }
}

TEST(ValidateEmailAddress, AcceptsAddressesOfTheRule) {
    const char* const valid[] = {
        "user@example.com",
        "First.Last@Example.COM",
        "a+b!#$%&'*/=?^_`{|}~-@sub.example.co.uk",
        "\"quoted\\\"local\\\"part\"@example.com",
        "user@[192.168.0.1]",
        "user@[1.2.3.ipv6:dead:beef]",
    };
    for (const char* address : valid) {
        EXPECT_TRUE(KOVRIN_Log::validateEmailAddress(QString::fromUtf8(address))) << address;
    }
}

TEST(ValidateEmailAddress, RefusesOthers) {
    const char* const invalid[] = {
        "",
        "plainaddress",
        "user@",
        "@example.com",
        "user@example",
        "user..dots@example.com",
        ".user@example.com",
        "user@-example.com",
        "user@example.com.",
        "user@[300.1.1.1]",
        "user name@example.com",
        "üser@example.com",
        " user@example.com",
    };
    for (const char* address : invalid) {
        EXPECT_FALSE(KOVRIN_Log::validateEmailAddress(QString::fromUtf8(address))) << address;
    }
}

// A run of backslashes in an address literal can be read in exponentially many
// ways; the matcher gives up and the address is refused.
TEST(ValidateEmailAddress, RefusesAHostileInputInsteadOfRunningOn) {
    const QString hostile = QStringLiteral("a@[1.1.1.a:") + QString(200, QLatin1Char('\\'));
    EXPECT_FALSE(KOVRIN_Log::validateEmailAddress(hostile));
}

TEST(ValidateEmailAddress, LogsTheAddressAndItsLength) {
    const SystemLogRecorder log;
    KOVRIN_Log::validateEmailAddress(QStringLiteral("50%1@example.com"));
    EXPECT_EQ(
        log.messages(),
        QStringList{QStringLiteral("Passed emailAddress=[50%1@example.com] with length=[16]...")});
}
