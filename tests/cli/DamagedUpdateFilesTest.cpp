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
        // Refused by its size before it is read into memory.
        {"MV-KR5", "MV-KR5_300_0201.cwd", Damage::oversized,
         "is 17825792 bytes, larger than any update file; it was not read."},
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
        // The program's own line breaks and tabs are its layout, never escaped.
        const QString failedLine = update.errors.section(QStringLiteral("the update failed: "), 1)
                                       .section(QLatin1Char('\n'), 0, 0);
        EXPECT_FALSE(failedLine.isEmpty()) << update.errors.toStdString();
        for (const QString& text : {update.output, failedLine}) {
            EXPECT_FALSE(text.contains(QLatin1String("\\x"))) << text.toStdString();
        }

        const CliRun check = runCli(QStringLiteral("check-files --model MV-KR5"), environment);
        EXPECT_EQ(check.exitStatus, kExitFailure) << check.output.toStdString();
        EXPECT_FALSE(check.output.contains(QLatin1String("\\x"))) << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(QLatin1Char('\t'))) << check.output.toStdString();
    }
}

namespace {

// The lines of the printer's colour-table checksums an update ends with.
QStringList checksumLines(const QString& output) {
    QStringList lines;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("checksum"))) {
            lines.append(line.trimmed());
        }
    }
    return lines;
}

}  // namespace

// An update file changed while the printer restarts changes nothing: every
// step sends the bytes the user's command checked, so the update ends on the
// new firmware with the shipped tables, not on the changed ones and not in a
// refusal half-way.
TEST(DamagedUpdateFiles, AFileChangedWhileThePrinterRestartsIsNeverSent) {
    // Three seconds off the bus at each restart: time to change a file.
    const QString line =
        QStringLiteral("--simulate MV-KR5:restart-seconds=300:time-scale=0.01 update --yes");
    const CliRun reference = runCli(line);
    ASSERT_EQ(reference.exitStatus, kExitSuccess) << reference.errors.toStdString();
    const QStringList shippedChecksums = checksumLines(reference.output);
    ASSERT_FALSE(shippedChecksums.isEmpty()) << reference.output.toStdString();

    struct Case {
        const char* fileName;
        // Changed during this restart: 1 into the update mode, 2 after
        // programming.
        int restart;
    } const cases[] = {
        {"MV-KR5_300_0201.cwd", 1},
        {"MV-KR5_300_0201.cwd", 2},
        {"MV-KR5 02.06.fw", 1},
        {"MV-KR5 02.06.fw", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " during restart " + std::to_string(c.restart));
        QTemporaryDir folder;
        copyResources(platform::Bundle::defaultResourcePath(), folder.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TBPRINTERS_RESOURCES"), folder.path());

        RunningCli update(line, environment);
        ASSERT_TRUE(update.readUntil([&] {
            return update.output.count(QLatin1String("restarting: ")) >= c.restart;
        })) << update.output.toStdString();
        damageFile(folder.filePath(QString::fromUtf8(c.fileName)), Damage::oneByteChanged);
        ASSERT_TRUE(update.process.waitForFinished(60000));
        update.readAll();

        EXPECT_EQ(update.process.exitCode(), kExitSuccess) << update.errors.toStdString();
        EXPECT_TRUE(update.output.contains("Firmware version updated from 02.03 to 02.06"))
            << update.output.toStdString();
        EXPECT_EQ(checksumLines(update.output), shippedChecksums) << update.output.toStdString();
    }
}
