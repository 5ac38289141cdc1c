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

}  // namespace
