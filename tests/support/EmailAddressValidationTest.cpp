#include <gtest/gtest.h>

#include "SystemLogRecorder.h"
#include "support/EmailAddressPattern.h"
#include "support/KOVRIN_Log.h"

TEST(ValidateEmailAddress, ThePatternIsTheFullRule) {
    EXPECT_EQ(support::kEmailAddressPattern.size(), 430U);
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
