/*
 * Tests KOVRIN_Base::safeTempFile, which creates a uniquely named file in the directory given by
 * TMPDIR and returns its path, or nullopt on failure. For each test the fixture creates a
 * directory with a non-ASCII name under a temporary root and points TMPDIR at its encoded bytes.
 * The tests check where the file is made, the length of its name, that it is empty, and its
 * permissions. They also check whether a descriptor is handed over or closed, and which system log
 * message a missing directory produces.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "ScopedEnvironmentVariable.h"
#include "SystemLogRecorder.h"
#include "support/KOVRIN_Base.h"

namespace {

// Each entry of /proc/self/fd is a link to what that descriptor has open, so a target equal to
// path means this process still holds the file; this depends on Linux /proc.
bool isOpenInThisProcess(const QString& path) {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::Files)) {
        if (entry.symLinkTarget() == path) {
            return true;
        }
    }
    return false;
}

}  // namespace

class SafeTempFile : public ::testing::Test {
  protected:
    // Non-ASCII on purpose: the name must survive the trip through the C library.
    void SetUp() override { ASSERT_TRUE(QDir(_root.path()).mkdir(_directory)); }

    QTemporaryDir _root;
    // _directory and _tmpdir use the members declared above them, and members are initialized in
    // declaration order.
    const QString _directory = _root.filePath(QStringLiteral("Größe 温度"));
    ScopedEnvironmentVariable _tmpdir{"TMPDIR", QFile::encodeName(_directory)};
};

TEST_F(SafeTempFile, WithoutADescriptorPlaceTheFileStaysAndNothingIsLeftOpen) {
    const std::optional<QString> path = KOVRIN_Base::safeTempFile(nullptr);
    ASSERT_TRUE(path);
    const QFileInfo file(*path);
    EXPECT_EQ(file.path(), _directory);
    // The 16 characters match the 16 X's of the template shown in the failure message; a start
    // that differs from the X's shows they were replaced.
    EXPECT_EQ(file.fileName().size(), 16);
    EXPECT_FALSE(file.fileName().startsWith(QStringLiteral("XXXXXXXXXX")));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.size(), 0);
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(isOpenInThisProcess(*path));
}

TEST_F(SafeTempFile, WithADescriptorPlaceTheCallerGetsTheOpenFile) {
    int descriptor = -1;
    const std::optional<QString> path = KOVRIN_Base::safeTempFile(&descriptor);
    ASSERT_TRUE(path);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(path->startsWith(_directory + QLatin1Char('/')));
    ASSERT_EQ(::write(descriptor, "abc", 3), 3);
    ::close(descriptor);

    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "abc");
}

TEST_F(SafeTempFile, AMissingDirectoryIsReportedAndGivesNoDescriptor) {
    const QString missing = _root.filePath(QStringLiteral("missing"));
    const ScopedEnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(missing));
    const SystemLogRecorder log;
    // Preset to 42 so the test sees the failure path set it to -1.
    int descriptor = 42;

    EXPECT_EQ(KOVRIN_Base::safeTempFile(&descriptor), std::nullopt);
    EXPECT_EQ(descriptor, -1);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("ERROR: failed to create temporary file "
                                                         "%1/XXXXXXXXXXXXXXXX (Error %2: %3)")
                                              .arg(missing, QString::number(ENOENT),
                                                   QString::fromLocal8Bit(std::strerror(ENOENT)))});
}
