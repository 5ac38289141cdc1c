#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <optional>

#include "Classes/FirmwareUpdateStatus.h"
#include "CliProcess.h"
#include "ReadOnlyPath.h"
#include "cli/CommandLine.h"
#include "history/UpdateHistory.h"

// The update history as the user meets it damaged, read-only or on a full
// disk: history reads what it can, an update says before its question that an
// interruption could not be carried on, and a damaged file is moved aside,
// kept as it was, and a new history started that the next update writes.
namespace {

// The simulated MV-KR5 as every program here finds it.
const QString kPrinterKey = QStringLiteral("F7A0010500100000");
const QString kPrinterSerial = QStringLiteral("TKR500104");
const QString kUpdate = QStringLiteral("--simulate MV-KR5:time-scale=0.01 update --yes");

QString historyFile(const QTemporaryDir& data) {
    return data.path() + QStringLiteral("/tbprinters/update-history.sqlite");
}

history::AttemptStart kr5Start() {
    history::AttemptStart start;
    start.deviceKey = kPrinterKey;
    start.model = QStringLiteral("MV-KR5");
    start.printerSerial = kPrinterSerial;
    start.firmwareBefore = QStringLiteral("02.03");
    return start;
}

qsizetype attemptsListed(const CliRun& run) {
    return QJsonDocument::fromJson(run.output.toUtf8()).array().size();
}

// What makes the history unwritable for a case, undone when it goes.
struct Obstacle {
    std::optional<ReadOnlyPath> readOnly;
    // Set in the programs' environment.
    std::optional<QByteArray> fault;
};

}  // namespace

TEST(UpdateHistoryStates, HistoryReadsWhatItCanAndAnUpdateSaysWhetherItIsRecorded) {
    enum class State { notADatabase, readOnlyFile, readOnlyFolder, fullDisk };
    const struct Case {
        const char* name;
        State state;
        // The attempts history lists.
        qsizetype listed;
        // The update's first line on standard error, %1 the file; none for
        // a history it writes to.
        const char* warning;
    } cases[] = {
        {"not a database", State::notADatabase, 0, nullptr},
        {"read-only file", State::readOnlyFile, 1,
         "tbprinters-cli: The update history %1 cannot be written (attempt to write a readonly "
         "database): if this update is interrupted, it cannot be carried on.\n"},
        {"read-only folder", State::readOnlyFolder, 1,
         "tbprinters-cli: The update history %1 cannot be written (attempt to write a readonly "
         "database): if this update is interrupted, it cannot be carried on.\n"},
        {"full disk", State::fullDisk, 1,
         "tbprinters-cli: The update history %1 cannot be written (database or disk is full): if "
         "this update is interrupted, it cannot be carried on.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const QString file = historyFile(data);
        {
            history::UpdateHistory earlier(file);
            const auto id = earlier.begin(kr5Start());
            ASSERT_TRUE(id);
            earlier.finish(*id, {history::Result::succeeded, {}, QStringLiteral("02.06"), {}});
        }
        const QByteArray garbage = QByteArray("not the update history\n").repeated(100);
        Obstacle obstacle;
        switch (c.state) {
            case State::notADatabase: {
                QFile damaged(file);
                ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
                damaged.write(garbage);
                break;
            }
            case State::readOnlyFile:
                obstacle.readOnly.emplace(file);
                break;
            case State::readOnlyFolder:
                obstacle.readOnly.emplace(QFileInfo(file).absolutePath());
                break;
            case State::fullDisk:
                obstacle.fault = "full";
                break;
        }
        // Where nothing makes it read-only for this process, the seam does.
        if (obstacle.readOnly && !obstacle.readOnly->holds()) {
            obstacle.fault = "read-only";
        }
        if (obstacle.fault) {
            environment.insert(QString::fromLatin1(history::UpdateHistory::kFaultForTestsVariable),
                               QString::fromLatin1(*obstacle.fault));
        }

        const CliRun listed = runCli(QStringLiteral("--json history"), environment);
        EXPECT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
        EXPECT_EQ(attemptsListed(listed), c.listed) << listed.output.toStdString();
        if (c.state == State::notADatabase) {
            const QStringList aside =
                QDir(QFileInfo(file).absolutePath())
                    .entryList({QStringLiteral("update-history.sqlite.damaged-*")}, QDir::Files);
            ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
            const QString movedTo = QFileInfo(file).absolutePath() + QLatin1Char('/') + aside[0];
            EXPECT_EQ(listed.errors,
                      QStringLiteral("tbprinters-cli: The update history %1 was damaged (file is "
                                     "not a database): it was moved to %2, and a new history was "
                                     "started.\n")
                          .arg(file, movedTo));
            QFile kept(movedTo);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), garbage);
        } else {
            EXPECT_TRUE(listed.errors.isEmpty()) << listed.errors.toStdString();
        }

        // Told before the agreement; --yes goes on, and the update with it.
        const CliRun updated = runCli(kUpdate, environment);
        EXPECT_EQ(updated.exitStatus, kExitSuccess) << updated.errors.toStdString();
        if (c.warning) {
            EXPECT_TRUE(updated.errors.startsWith(QString::fromUtf8(c.warning).arg(file)))
                << updated.errors.toStdString();
            EXPECT_LT(updated.errors.indexOf(QLatin1String("cannot be carried on")),
                      updated.errors.indexOf(QLatin1String("I Agree")))
                << updated.errors.toStdString();
        } else {
            EXPECT_FALSE(updated.errors.contains("cannot be written"))
                << updated.errors.toStdString();
        }

        // Once the obstacle is gone: the new history has the update's record,
        // an unwritable one what it had.
        obstacle.readOnly.reset();
        environment.remove(QString::fromLatin1(history::UpdateHistory::kFaultForTestsVariable));
        EXPECT_EQ(attemptsListed(runCli(QStringLiteral("--json history"), environment)),
                  c.state == State::notADatabase ? 1 : c.listed);
    }
}

// An update killed between its restarts leaves its attempt open. Where the
// history cannot be written, list and info still read it and say the update
// was interrupted; they write nothing and touch no printer.
TEST(UpdateHistoryStates, AReadOnlyHistoryStillShowsAnInterruptedUpdate) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const QString file = historyFile(data);
    {
        history::UpdateHistory killed(file);
        const auto id = killed.begin(kr5Start());
        ASSERT_TRUE(id);
        killed.setStatus(*id, FirmwareUpdateStatus::firmwareStatusProgramming);
    }
    const ReadOnlyPath readOnly(file);
    if (!readOnly.holds()) {
        environment.insert(QString::fromLatin1(history::UpdateHistory::kFaultForTestsVariable),
                           QStringLiteral("read-only"));
    }

    for (const char* command : {"info", "list"}) {
        SCOPED_TRACE(command);
        const CliRun shown = runCli(
            QStringLiteral("-v --simulate MV-KR5:update-mode %1").arg(QLatin1String(command)),
            environment);
        EXPECT_EQ(shown.exitStatus, kExitSuccess) << shown.errors.toStdString();
        EXPECT_TRUE(shown.output.contains("Update interrupted; run \"tbprinters-cli update\""))
            << shown.output.toStdString();
        EXPECT_FALSE(shown.errors.contains("FLASH_")) << shown.errors.toStdString();
        EXPECT_FALSE(shown.errors.contains("The update history cannot be written"))
            << shown.errors.toStdString();
    }
}
