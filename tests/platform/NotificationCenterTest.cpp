/*
 * Checks NotificationCenter delivery: an observer with only a name gets posts of that name, one
 * with a name and an object gets only posts where both match, and one with neither gets every
 * post, called in registration order for each post. A Subscription ends when it leaves its scope
 * or is reset, including from inside a delivery, and an observer reset by an earlier one during a
 * post is skipped for that post.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndObject) {
    NotificationCenter center;
    std::vector<QString> seen;
    auto byName = center.addObserver(QStringLiteral("Changed"), {}, [&](const Notification& n) {
        seen.push_back(QStringLiteral("name:") + n.object.toString());
    });
    auto byObject = center.addObserver(
        QStringLiteral("Changed"), QStringLiteral("/a.log"), [&](const Notification& n) {
            seen.push_back(QStringLiteral("object:") + n.userInfo.value("line").toString());
        });
    // An empty name and object match every post.
    auto any = center.addObserver({}, {}, [&](const Notification& n) { seen.push_back(n.name); });

    center.post(QStringLiteral("Changed"), QStringLiteral("/a.log"), {{"line", "x"}});
    // "/b.log" matches byName and any but not byObject, which also wants "/a.log".
    center.post(QStringLiteral("Changed"), QStringLiteral("/b.log"));
    // "Other" matches neither named observer, only any.
    center.post(QStringLiteral("Other"));

    EXPECT_EQ(seen, (std::vector<QString>{"name:/a.log", "object:x", "Changed", "name:/b.log",
                                          "Changed", "Other"}));
}

TEST(NotificationCenter, SubscriptionEndsWithItsScopeAndMayEndInsideADelivery) {
    NotificationCenter center;
    int calls = 0;
    {
        auto subscription = center.addObserver({}, {}, [&](const Notification&) { ++calls; });
        center.post(QStringLiteral("A"));
    }
    // The first subscription has ended with its scope, so this post reaches nobody and calls stays
    // 1.
    center.post(QStringLiteral("A"));
    EXPECT_EQ(calls, 1);

    platform::Subscription once;
    once = center.addObserver({}, {}, [&](const Notification&) {
        ++calls;
        // Resetting inside its own delivery stops the second "B" from reaching it.
        once.reset();
    });
    center.post(QStringLiteral("B"));
    center.post(QStringLiteral("B"));
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, ObserverRemovedByAnEarlierOneDuringThePostIsSkipped) {
    NotificationCenter center;
    std::vector<QString> seen;
    platform::Subscription second;
    auto first = center.addObserver({}, {}, [&](const Notification&) {
        seen.push_back(QStringLiteral("first"));
        // second is reset before its turn in the first post, so it never appears in seen.
        second.reset();
    });
    second = center.addObserver(
        {}, {}, [&](const Notification&) { seen.push_back(QStringLiteral("second")); });

    center.post(QStringLiteral("A"));
    center.post(QStringLiteral("A"));

    EXPECT_EQ(seen, (std::vector<QString>{"first", "first"}));
}
