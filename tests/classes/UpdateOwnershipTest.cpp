#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Classes/UpdateOwnership.h"

// The lock that names a printer's update owner, as the queues of one process
// use it at once: the window's queue takes it while a new device object's
// queue asks whether another program holds it.
namespace {

const QString kKey = QStringLiteral("F7A0010500900000");
const UpdateOwnership::Printer kPrinter{kKey, QStringLiteral("K5OWNER1")};
using Kind = UpdateOwnership::Holder::Kind;

TEST(UpdateOwnership, OneProcessNeverMeetsItsOwnLockAsAnotherProgramsAcrossQueues) {
    std::atomic<bool> done = false;
    std::atomic<int> namedItself = 0;
    std::thread asking([&] {
        while (!done) {
            if (UpdateOwnership::holder(kPrinter).kind == Kind::anotherProcess) {
                ++namedItself;
            }
        }
    });
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        if (UpdateOwnership::take(kPrinter).kind != Kind::thisProcess) {
            ++refused;
        }
        UpdateOwnership::release(kKey);
    }
    done = true;
    asking.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(namedItself, 0);
    EXPECT_EQ(UpdateOwnership::holder(kPrinter).kind, Kind::nobody);
}

// Consent is for the printers a command was given for: every other printer
// is left as the reading commands leave it, and a policy for every printer
// replaces the list.
TEST(UpdateOwnership, OnlyThePrintersGivenAreAskedAbout) {
    using UpdateOwnership::CarryOn;
    const QString other = QStringLiteral("F7A0010500A00000");
    UpdateOwnership::setCarryOnOnlyFor({kKey});
    EXPECT_EQ(UpdateOwnership::carryOn(kKey), CarryOn::ask);
    EXPECT_EQ(UpdateOwnership::carryOn(kKey.toLower()), CarryOn::ask);
    EXPECT_EQ(UpdateOwnership::carryOn(other), CarryOn::never);
    UpdateOwnership::setCarryOn(CarryOn::never);
    EXPECT_EQ(UpdateOwnership::carryOn(kKey), CarryOn::never);
    UpdateOwnership::setCarryOn(CarryOn::ask);
    EXPECT_EQ(UpdateOwnership::carryOn(other), CarryOn::ask);
}

}  // namespace
