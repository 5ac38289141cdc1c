#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "OwnUserFolders.h"
#include "platform/dispatch/DispatchQueue.h"

// The widget tests' main: a QApplication instead of a QCoreApplication and a
// configuration directory of its own. Windows stay off the developer's screen
// unless QT_QPA_PLATFORM asks for one: offscreen, on a desktop's 1920x1080
// screen rather than the plugin's 800x600, which the window would not fill.
int main(int argc, char* argv[]) {
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/tbprinters-test-XXXXXX"));
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        QFile screens(configHome.filePath(QStringLiteral("offscreen-screens.json")));
        if (screens.open(QIODevice::WriteOnly)) {
            screens.write(R"({"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1920,
                "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            screens.close();
        }
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    useOwnUserFolders(configHome);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // No printer work runs while the process's statics go away.
    platform::DispatchQueue::endAll(std::chrono::seconds(10));
    return status;
}
