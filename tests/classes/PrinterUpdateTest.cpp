#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <chrono>

#include "Classes/PrinterUpdate.h"
#include "Classes/UpdateOwnership.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"

// A printer's update as one object: who owns it, the wait for its return,
// and its one ending, whichever way it goes.
namespace {

using namespace std::chrono_literals;

// Each test its own printer: the objects live as long as the process.
QString keyFor(const char* test) {
    return QStringLiteral("F7A0%1").arg(qHash(QLatin1String(test)), 12, 16, QLatin1Char('0'));
}

// Another program that owns the printer's update: its lock on the printer's
// file, taken on a file description of its own, with its process id.
class OtherOwner {
  public:
    OtherOwner(const QString& key, qint64 pid) {
        const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR") +
                             QStringLiteral("/tbprinters/%1.lock").arg(key);
        _fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray text = QByteArray::number(pid) + '\n';
        _held = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0 &&
                ::pwrite(_fd, text.constData(), static_cast<size_t>(text.size()), 0) == text.size();
    }
    ~OtherOwner() {
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    OtherOwner(const OtherOwner&) = delete;
    OtherOwner& operator=(const OtherOwner&) = delete;
    bool held() const { return _held; }

  private:
    int _fd = -1;
    bool _held = false;
};

TEST(PrinterUpdate, EndsOnceForEachStartAndGivesTheLockBackAtItsEnding) {
    const QString key = keyFor("EndsOnce");
    const auto update = PrinterUpdate::of(key);
    EXPECT_EQ(PrinterUpdate::of(key), update);

    int recorded = 0;
    const auto record = [&] { ++recorded; };
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(update->take());
        EXPECT_TRUE(update->running());
        EXPECT_TRUE(UpdateOwnership::heldHere(key));

        // The record is closed while the lock is still held, so another
        // program's update never finds it open.
        EXPECT_TRUE(update->end([&] {
            EXPECT_TRUE(UpdateOwnership::heldHere(key));
            record();
        }));
        EXPECT_FALSE(update->running());
        EXPECT_FALSE(UpdateOwnership::heldHere(key));
        // A late ending of the same update is no second result.
        EXPECT_FALSE(update->end(record));
        EXPECT_EQ(recorded, start);
    }
}

TEST(PrinterUpdate, AnotherProgramsUpdateRefusesTheStartWhoseRefusalIsItsOneEnding) {
    const QString key = keyFor("Refused");
    const auto update = PrinterUpdate::of(key);
    ASSERT_TRUE(update->take());
    ASSERT_TRUE(update->end({}));

    {
        const OtherOwner other(key, 4242);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(update->take());
        EXPECT_FALSE(update->running());
        EXPECT_EQ(update->otherOwner(), 4242);
        EXPECT_TRUE(update->end({}));
        EXPECT_FALSE(update->end({}));
    }
    // Its owner gone, the update is this program's to take.
    EXPECT_FALSE(update->otherOwner());
    EXPECT_TRUE(update->take());
    EXPECT_TRUE(update->end({}));
}

TEST(PrinterUpdate, AnOfferedUpdateEndsOnceAndTakingItMakesItRunHere) {
    const QString key = keyFor("Offered");
    const auto update = PrinterUpdate::of(key);
    update->offer();
    EXPECT_FALSE(update->running());
    EXPECT_FALSE(UpdateOwnership::heldHere(key));
    EXPECT_TRUE(update->end({}));
    EXPECT_FALSE(update->end({}));

    update->offer();
    ASSERT_TRUE(update->take());
    // Offered again while it runs (the printer found in its update mode
    // meanwhile): it still runs, and ends as it runs.
    update->offer();
    EXPECT_TRUE(update->running());
    EXPECT_TRUE(update->end({}));
}

struct ReturnCase {
    const char* what;
    // What happens after the wait is armed and before its limit.
    void (*meanwhile)(PrinterUpdate& update, int& timedOut);
    int timeOuts;
};

const ReturnCase kReturnCases[] = {
    {"the printer never returns", [](PrinterUpdate&, int&) {}, 1},
    {"the printer returns", [](PrinterUpdate& update, int&) { update.returned(); }, 0},
    {"the update ends", [](PrinterUpdate& update, int&) { update.end({}); }, 0},
    {"a second restart starts the wait again",
     [](PrinterUpdate& update, int& timedOut) {
         update.expectReturn(60ms, [&timedOut] { ++timedOut; });
     },
     1},
};

TEST(PrinterUpdate, TheWaitForTheReturnTimesOutOnlyWhileNobodyEndedIt) {
    for (const ReturnCase& c : kReturnCases) {
        SCOPED_TRACE(c.what);
        const auto update = PrinterUpdate::of(keyFor(c.what));
        ASSERT_TRUE(update->take());
        int timedOut = 0;
        update->expectReturn(60ms, [&timedOut] { ++timedOut; });
        EXPECT_TRUE(update->awaited());
        c.meanwhile(*update, timedOut);

        // Well past every limit armed: whatever was to time out has.
        bool pastLimits = false;
        platform::DispatchQueue::main()->asyncAfter(300ms, [&pastLimits] { pastLimits = true; });
        ASSERT_TRUE(platform::runMainQueueUntil([&] { return pastLimits; }, 10s));
        EXPECT_EQ(timedOut, c.timeOuts);
        EXPECT_FALSE(update->awaited());
        update->end({});
    }
}

}  // namespace
