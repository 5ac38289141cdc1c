#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "OwnUserFolders.h"
#include "platform/dispatch/DispatchQueue.h"

// Every test process gets a QCoreApplication, so the main queue runs, and its
// own configuration and data directories, so user defaults and the update
// history never touch the user's.
int main(int argc, char* argv[]) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/tbprinters-test-XXXXXX"));
    useOwnUserFolders(configHome);

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // No printer work runs while the process's statics go away.
    platform::DispatchQueue::endAll(std::chrono::seconds(10));
    return status;
}
