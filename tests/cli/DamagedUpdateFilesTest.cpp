#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CliProcess.h"
#include "DamagedResources.h"
#include "cli/CommandLine.h"
#include "platform/foundation/Bundle.h"

// An installation whose update files are damaged: the update refuses before
// the printer hears a single update command, naming the file, and the file
// check gives the same verdict.
TEST(DamagedUpdateFiles, TheUpdateRefusesBeforeTouchingThePrinter) {
    struct Case {
        const char* simulate;
        const char* fileName;
        Damage damage;
        const char* refusal;
    } const cases[] = {
        {"MV-KR5", "MV-KR5_600_0100.cwd", Damage::missing, "is missing or cannot be read"},
        {"MV-KR5", "MV-KR5_300_0201.cwd", Damage::oneByteChanged,
         "is not the one this application shipped with"},
        {"MV-KR5", "MV-KR5 02.06.fw", Damage::oneByteChanged,
         "is not the one this application shipped with"},
        // Found in its update mode, the image would go at once: the tables
        // are checked with it.
        {"MV-KR5:update-mode", "MV-KR5_600_0100.cwd", Damage::missing,
         "is missing or cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.simulate + std::string(" ") + c.fileName);
        QTemporaryDir folder;
        copyResourcesDamaged(platform::Bundle::defaultResourcePath(), folder.path(),
                             QString::fromUtf8(c.fileName), c.damage);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TBPRINTERS_RESOURCES"), folder.path());

        const CliRun update =
            runCli(QStringLiteral("-v --simulate %1:time-scale=0.01 update --yes").arg(c.simulate),
                   environment);
        EXPECT_EQ(update.exitStatus, kExitFailure) << update.output.toStdString();
        const QString refusal =
            QStringLiteral("%1 %2").arg(QString::fromUtf8(c.fileName), c.refusal);
        EXPECT_TRUE(update.errors.contains(refusal)) << update.errors.toStdString();
        // The log's hex dumps show every frame the printer was sent.
        for (const char* command : {"FLASH_", "TBL_CL", "TBL_WT"}) {
            EXPECT_FALSE(update.errors.contains(QLatin1String(command))) << command;
        }
        EXPECT_FALSE(update.output.contains("successful")) << update.output.toStdString();

        const CliRun check = runCli(QStringLiteral("check-files --model MV-KR5"), environment);
        EXPECT_EQ(check.exitStatus, kExitFailure) << check.output.toStdString();
    }
}
