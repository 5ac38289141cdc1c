#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

// The widget tests' main: a QApplication instead of a QCoreApplication and a
// configuration directory of its own. Windows stay off the developer's screen
// unless QT_QPA_PLATFORM asks for one.
int main(int argc, char* argv[]) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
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
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
