/*
 * Checks platform::Observable's key-value notices through a small Printer whose setStatus makes
 * its change inside changeValueForKey. An observer registered for a key, or for every key with an
 * empty key, is called with Will before the change and Did after, and the expected sequence shows
 * the observers called in registration order. A Subscription ends its observer when reset, may be
 * reset inside that observer's own callback, and may outlive the observed object. The last test
 * adds and drops observers on other threads while values keep changing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/KeyValueObserving.h"

using platform::KeyValueChange;
using platform::Subscription;

namespace {

class Printer : public platform::Observable {
  public:
    QString status() const { return _status; }
    void setStatus(const QString& status) {
        // The assignment runs between the Will and Did notices, which is why Will sees the old ''
        // and Did sees 'Idle'.
        changeValueForKey(QStringLiteral("printerStatus"), [&] { _status = status; });
    }

  private:
    QString _status;
};

TEST(KeyValueObserving, WillAndDidSurroundTheChangeForObserversOfThatKey) {
    Printer printer;
    std::vector<QString> seen;
    const auto record = [&](const QString& who) {
        return [&, who](const QString& key, KeyValueChange change) {
            seen.push_back(QStringLiteral("%1 %2 %3 '%4'")
                               .arg(who, key,
                                    change == KeyValueChange::Will ? QStringLiteral("will")
                                                                   : QStringLiteral("did"),
                                    printer.status()));
        };
    };
    auto status = printer.addObserver(QStringLiteral("printerStatus"), record("status"));
    auto firmware = printer.addObserver(QStringLiteral("firmwareVersion"), record("firmware"));
    // An empty key observes every key, so this observer follows each one registered for a named
    // key.
    auto every = printer.addObserver({}, record("every"));

    printer.setStatus(QStringLiteral("Idle"));
    // Calling will and did by hand on a key with no setter notifies the same way; the status is
    // unchanged, so both lines show 'Idle'.
    printer.willChangeValueForKey(QStringLiteral("firmwareVersion"));
    printer.didChangeValueForKey(QStringLiteral("firmwareVersion"));

    EXPECT_EQ(seen, (std::vector<QString>{
                        "status printerStatus will ''",
                        "every printerStatus will ''",
                        "status printerStatus did 'Idle'",
                        "every printerStatus did 'Idle'",
                        "firmware firmwareVersion will 'Idle'",
                        "every firmwareVersion will 'Idle'",
                        "firmware firmwareVersion did 'Idle'",
                        "every firmwareVersion did 'Idle'",
                    }));
}

TEST(KeyValueObserving, SubscriptionEndedInsideACallbackIsNotCalledAgain) {
    Printer printer;
    int selfCalls = 0;
    int otherCalls = 0;
    Subscription self;
    Subscription other;
    self =
        printer.addObserver(QStringLiteral("printerStatus"), [&](const QString&, KeyValueChange) {
            ++selfCalls;
            self.reset();
            other.reset();  // registered after this one, so due later in the same notice
        });
    other = printer.addObserver(QStringLiteral("printerStatus"),
                                [&](const QString&, KeyValueChange) { ++otherCalls; });

    printer.setStatus(QStringLiteral("Printing"));
    printer.setStatus(QStringLiteral("Idle"));

    // self ends itself during the first Will notice, so it gets no Did and nothing from the second
    // change; other is reset before its turn, so it is never called.
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0);
    EXPECT_FALSE(self.active());
}

TEST(KeyValueObserving, SubscriptionMayOutliveTheObject) {
    auto printer = std::make_unique<Printer>();
    int calls = 0;
    Subscription subscription = printer->addObserver(
        QStringLiteral("printerStatus"), [&](const QString&, KeyValueChange) { ++calls; });
    printer->setStatus(QStringLiteral("Idle"));
    // The object goes first and the subscription is reset afterwards, which must not touch the
    // freed object; the 2 calls are the Will and Did of the one change.
    printer.reset();
    subscription.reset();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(subscription.active());
}

TEST(KeyValueObserving, ObserversComeAndGoOnOtherThreadsWhileValuesChange) {
    Printer printer;
    constexpr int kChanges = 500;
    int steadyCalls = 0;
    auto steady = printer.addObserver(QStringLiteral("printerStatus"),
                                      [&](const QString&, KeyValueChange) { ++steadyCalls; });
    std::atomic<bool> done{false};
    std::vector<std::thread> churners;
    for (int i = 0; i < 3; ++i) {
        churners.emplace_back([&printer, &done] {
            while (!done) {
                // passing ends at the close of each loop pass, so observers keep being added and
                // removed during the changes.
                auto passing = printer.addObserver({}, [](const QString&, KeyValueChange) {});
            }
        });
    }
    for (int i = 0; i < kChanges; ++i) {
        printer.setStatus(QString::number(i));
    }
    done = true;
    for (auto& churner : churners) {
        churner.join();
    }
    // Each change gives the steady observer one Will and one Did, so the churn on other threads
    // must not lose or add a call.
    EXPECT_EQ(steadyCalls, 2 * kChanges);
}

}  // namespace
