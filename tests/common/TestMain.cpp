#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

// Every test process gets a QCoreApplication, so the main queue runs, and its
// own configuration directory, so user defaults never touch the user's.
int main(int argc, char* argv[]) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/tbprinters-test-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
