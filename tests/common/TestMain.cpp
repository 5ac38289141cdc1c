#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

// Every test process gets a QCoreApplication, so the main queue runs, and its
// own configuration and data directories, so user defaults and the update
// history never touch the user's.
int main(int argc, char* argv[]) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/tbprinters-test-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    // The update history too, and any other data the program keeps.
    qputenv("XDG_DATA_HOME", QFile::encodeName(configHome.path() + QStringLiteral("/data")));
    // And the updates' logs.
    qputenv("XDG_STATE_HOME", QFile::encodeName(configHome.path() + QStringLiteral("/state")));
    // And the locks that say which program owns a printer's update: two
    // test processes' simulated printers share keys, not updates.
    const QString runtime = configHome.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
