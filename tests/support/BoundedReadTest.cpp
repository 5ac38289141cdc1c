#include "support/BoundedRead.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// Files read whole up to a limit: what fits is read, what does not is
// refused without being held, whatever its size says.
TEST(BoundedRead, ReadsWhatFitsAndRefusesTheRestWhateverItsSizeSays) {
    constexpr qint64 kLimit = 64;
    const QTemporaryDir folder;
    struct Case {
        const char* what;
        QByteArray contents;
        BoundedRead::Outcome outcome;
    } const cases[] = {
        {"empty", {}, BoundedRead::Outcome::read},
        {"exactly the limit", QByteArray(kLimit, 'a'), BoundedRead::Outcome::read},
        {"a byte past it", QByteArray(kLimit + 1, 'a'), BoundedRead::Outcome::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(folder.filePath(QString::fromLatin1(c.what)));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(c.contents), c.contents.size());
        ASSERT_TRUE(file.seek(0));
        const BoundedRead read = readAtMost(file, kLimit);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.bytes, c.outcome == BoundedRead::Outcome::read ? c.contents : QByteArray());
    }

    // A device says no size and never ends.
    QFile zero(QStringLiteral("/dev/zero"));
    ASSERT_TRUE(zero.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const BoundedRead endless = readAtMost(zero, kLimit);
    EXPECT_EQ(endless.outcome, BoundedRead::Outcome::tooLarge);
    EXPECT_TRUE(endless.bytes.isEmpty());
}
