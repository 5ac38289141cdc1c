#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include "AppWindowFixture.h"
#include "platform/foundation/UserDefaults.h"

// The settings file is damaged before any test runs, and so before the
// program first reads it: a trailing comma, as a hand edit leaves.
namespace {

const QByteArray kDamaged = R"({"installOlderFirmwareVersion": true,})";

class DamagedSettingsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const QString path = platform::UserDefaults::standardFilePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(kDamaged), kDamaged.size());
    }
};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DamagedSettingsEnvironment);

using UnusableSettingsWindow = AppWindowFixture;

}  // namespace

// The window runs on the default settings and says so above the table; the
// user's file is never written over: before the window writes its own
// settings, it is moved aside under a dated name, byte for byte.
TEST_F(UnusableSettingsWindow, TheUsersFileIsKeptAndTheWindowSaysWhereItIs) {
    const QString path = platform::UserDefaults::standardFilePath();
    launch();
    window().show();
    const QDir folder = QFileInfo(path).dir();
    const QStringList aside =
        folder.entryList({QStringLiteral("defaults.json.unusable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << folder.entryList().join(' ').toStdString();
    QFile kept(folder.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), kDamaged);
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey(
        QStringLiteral("installOlderFirmwareVersion")));

    QLabel* banner = nullptr;
    ASSERT_TRUE(waitFor([&] {
        banner = window().findChild<QLabel*>(QStringLiteral("settingsFileBanner"));
        return banner != nullptr && banner->isVisible();
    }));
    EXPECT_EQ(banner->text(), QStringLiteral("The settings file %1 could not be used; it was "
                                             "moved to %2 and a new one was written.")
                                  .arg(path, folder.filePath(aside.front())));
}
