/*
 * Checks the system description helpers against what uname and sysconf report on the running
 * machine: free memory statistics, the host model string, the system version line and the startup
 * banner. A fixture points the XDG data variables at a temporary directory and at fixed paths.
 * This lets the directory lookup be checked for each kind and domain mask.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ScopedEnvironmentVariable.h"
#include "support/KOVRIN_Base.h"

namespace {

// Returns the machine field of uname, the architecture that the model strings must end with.
QString unameMachine() {
    utsname system{};
    EXPECT_EQ(::uname(&system), 0);
    return QString::fromUtf8(system.machine);
}

}  // namespace

TEST(KOVRIN_Base, VmStatsCountFreePagesInBytesAndMebibytes) {
    const std::optional<QVariantMap> stats = KOVRIN_Base::vmStats();
    ASSERT_TRUE(stats);
    // The keys come back sorted, because QVariantMap is ordered by key.
    EXPECT_EQ(stats->keys(), (QStringList{"freeBytes", "freeMB", "freePages"}));
    const QVariant pages = stats->value("freePages");
    const QVariant bytes = stats->value("freeBytes");
    const QVariant mebibytes = stats->value("freeMB");
    EXPECT_EQ(pages.typeId(), QMetaType::UInt);
    EXPECT_EQ(bytes.typeId(), QMetaType::ULongLong);
    EXPECT_EQ(mebibytes.typeId(), QMetaType::ULongLong);

    EXPECT_GT(pages.toUInt(), 0U);
    // Bytes are the free page count times the page size, computed in 64 bits so the product cannot
    // overflow 32.
    EXPECT_EQ(bytes.toULongLong(),
              quint64{pages.toUInt()} * static_cast<quint64>(::sysconf(_SC_PAGESIZE)));
    // Shifting right by 20 rounds down to whole mebibytes.
    EXPECT_EQ(mebibytes.toULongLong(), bytes.toULongLong() >> 20);
}

TEST(KOVRIN_Base, HostModelAndArchEndsWithTheMachineArchitecture) {
    const std::optional<QString> model = KOVRIN_Base::hostModelAndArch();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->endsWith(QStringLiteral(" (%1)").arg(unameMachine())))
        << model->toStdString();
    // Longer than the suffix, whose space and two parentheses add three characters, so some model
    // text must come before it.
    EXPECT_GT(model->size(), unameMachine().size() + 3);
}

TEST(KOVRIN_Base, SystemVersionInfoNamesTheRunningSystem) {
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    // The system name and release open the string. After the line break come memory, CPU count,
    // byte order and pointer width, and the machine architecture closes it.
    const QRegularExpression shape(
        QStringLiteral("^%1 %2 \\(.+\\) foundation \\(\\d+\\.\\d{3}\\);\\n"
                       "\\d+MB \\(\\d+MB free\\); [1-9]\\d* CPU; (Little|Big)Endian \\(%3-bit\\); "
                       ".+ \\(%4\\)$")
            .arg(QRegularExpression::escape(QString::fromUtf8(system.sysname)),
                 QRegularExpression::escape(QString::fromUtf8(system.release)),
                 QString::number(sizeof(void*) * 8), QRegularExpression::escape(unameMachine())));
    const QString info = KOVRIN_Base::systemVersionInfo();
    EXPECT_TRUE(shape.match(info).hasMatch()) << info.toStdString();
}

TEST(KOVRIN_Base, StartupInfoOpensWithEightyCaretsAndTheProcessName) {
    const QString info = KOVRIN_Base::startupInfo();
    const QString banner = QString(80, QLatin1Char('^')) + "\nsupport_tests starting up\n";
    ASSERT_TRUE(info.startsWith(banner)) << info.toStdString();
    // After the banner, the text up to the first ";" must match the first part of
    // systemVersionInfo.
    EXPECT_EQ(info.mid(banner.size()).section(QLatin1Char(';'), 0, 0),
              KOVRIN_Base::systemVersionInfo().section(QLatin1Char(';'), 0, 0));
}

class StandardDirectories : public ::testing::Test {
  protected:
    QTemporaryDir _root;
    // Members are initialised in declaration order, so _root exists before its path is taken.
    ScopedEnvironmentVariable _dataHome{"XDG_DATA_HOME", QFile::encodeName(_root.filePath("data"))};
    ScopedEnvironmentVariable _dataDirs{"XDG_DATA_DIRS", "/opt/local-data:/opt/system-data"};
};

TEST_F(StandardDirectories, FirstFoundDirectoryFollowsTheDomains) {
    using Kind = KOVRIN_Base::DirectoryKind;
    const QString userData = _root.filePath("data");
    // A mask of 0 acts like all domains and gives the user directory. The system domain also gives
    // the first XDG_DATA_DIRS entry, and the network domain gives nothing.
    const struct Case {
        Kind kind;
        unsigned domainMask;
        std::optional<QString> expected;
    } cases[] = {
        {Kind::ApplicationSupport, 0, userData},
        {Kind::ApplicationSupport, KOVRIN_Base::AllDomainsMask, userData},
        {Kind::ApplicationSupport, KOVRIN_Base::UserDomainMask, userData},
        {Kind::ApplicationSupport, KOVRIN_Base::LocalDomainMask, "/opt/local-data"},
        {Kind::ApplicationSupport, KOVRIN_Base::SystemDomainMask, "/opt/local-data"},
        {Kind::ApplicationSupport, KOVRIN_Base::NetworkDomainMask, std::nullopt},
        {Kind::Applications, KOVRIN_Base::LocalDomainMask, "/opt/local-data/applications"},
        {Kind::Library, 0, qEnvironmentVariable("XDG_CONFIG_HOME")},
        {Kind::Caches, KOVRIN_Base::LocalDomainMask, std::nullopt},
        {Kind::Documents, KOVRIN_Base::UserDomainMask, QDir::homePath() + "/Documents"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KOVRIN_Base::firstFoundDirectoryType(c.kind, c.domainMask), c.expected)
            << static_cast<int>(c.kind) << " in " << c.domainMask;
    }
}
