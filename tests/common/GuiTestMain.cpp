#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "OwnUserFolders.h"
#include "platform/dispatch/DispatchQueue.h"

// The widget tests' main: a QApplication instead of a QCoreApplication and a
// configuration directory of its own. Windows stay off the developer's screen
// unless QT_QPA_PLATFORM asks for one.
int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/tbprinters-test-XXXXXX"));
    useOwnUserFolders(configHome);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // No printer work runs while the process's statics go away.
    platform::DispatchQueue::endAll(std::chrono::seconds(10));
    return status;
}
