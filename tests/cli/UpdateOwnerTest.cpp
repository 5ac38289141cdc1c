#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Classes/FirmwareUpdateStatus.h"
#include "CliProcess.h"
#include "cli/CommandLine.h"
#include "history/UpdateHistory.h"

// One owner per update: a second program leaves a printer that another is
// updating alone and says whose it is; once the owner is gone, only an
// update the user agrees to carries the unfinished one on. (Every program
// here simulates its own printer at the same key, as two programs would see
// one real printer.)
namespace {

// "sending printer command" is the log's line for every frame sent.
const QString kFrameSent = QStringLiteral("sending printer command");

}  // namespace

TEST(UpdateOwner, ASecondProgramTouchesNothingAndOnlyAnAgreedUpdateCarriesOn) {
    // A history of its own: the other tests' updates are not this one's attempts.
    const QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    RunningCli owner(
        QStringLiteral("--json --simulate MV-KR5:fault=no-return:time-scale=0.01 update --yes"),
        environment);
    ASSERT_TRUE(owner.readUntil([&] { return owner.output.contains("\"event\":\"restarting\""); }))
        << owner.errors.toStdString();
    const QString process = QString::number(owner.process.processId());

    const CliRun listed = runCli(QStringLiteral("-v --simulate MV-KR5 list"), environment);
    EXPECT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    EXPECT_TRUE(listed.output.contains(
        QStringLiteral("Being updated by another program (process %1)").arg(process)))
        << listed.output.toStdString();
    EXPECT_FALSE(listed.errors.contains(kFrameSent)) << listed.errors.toStdString();

    const CliRun second = runCli(QStringLiteral("-v --simulate MV-KR5 update --yes"), environment);
    EXPECT_EQ(second.exitStatus, kExitFailure);
    EXPECT_TRUE(second.errors.contains(
        QStringLiteral("Process %1 is updating it. Wait until its update has ended.").arg(process)))
        << second.errors.toStdString();
    EXPECT_FALSE(second.errors.contains(kFrameSent)) << second.errors.toStdString();
    // Left alone, not failed: nothing happened here for a report to gather.
    EXPECT_FALSE(second.errors.contains("tbprinters-cli report")) << second.errors.toStdString();

    // Killed between its restarts: the printer waits in its update mode, the
    // attempt stays open, and the lock went with the process.
    ::kill(static_cast<pid_t>(owner.process.processId()), SIGKILL);
    ASSERT_TRUE(owner.process.waitForFinished(10000));

    for (const char* command : {"info", "list", "reset-counter M", "usb-serial on"}) {
        SCOPED_TRACE(command);
        const CliRun reading =
            runCli(QStringLiteral("-v --simulate MV-KR5:update-mode %1").arg(command), environment);
        EXPECT_FALSE(reading.errors.contains("FLASH_")) << reading.errors.toStdString();
        EXPECT_FALSE(reading.errors.contains("carrying on update attempt"));
    }
    const CliRun info = runCli(QStringLiteral("--simulate MV-KR5:update-mode info"), environment);
    EXPECT_TRUE(info.output.contains("Update interrupted; run \"tbprinters-cli update\""))
        << info.output.toStdString();

    const CliRun finished = runCli(
        QStringLiteral("--simulate MV-KR5:update-mode:time-scale=0.01 update --yes"), environment);
    EXPECT_EQ(finished.exitStatus, kExitSuccess) << finished.errors.toStdString();
    EXPECT_TRUE(finished.errors.contains("An update of this printer did not finish"))
        << finished.errors.toStdString();
    const QJsonArray attempts =
        QJsonDocument::fromJson(
            runCli(QStringLiteral("--json history"), environment).output.toUtf8())
            .array();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0]["result"].toString(), "succeeded");
    EXPECT_EQ(attempts[0]["firmwareAfter"].toString(), "02.06");
}

namespace {

// The simulated MV-KR5's key and serial number, as its own list gives them.
std::pair<QString, QString> simulatedKR5(const QProcessEnvironment& environment) {
    const QJsonArray printers =
        QJsonDocument::fromJson(
            runCli(QStringLiteral("--json --simulate MV-KR5 info"), environment).output.toUtf8())
            .array();
    if (printers.isEmpty()) {
        return {};
    }
    return {printers[0]["keyUSBdevice"].toString(), printers[0]["printerSerialNumber"].toString()};
}

// An attempt another program left open, begun hoursAgo, as the history of
// the data folder keeps it.
void leaveAttemptOpen(const QString& dataFolder, const std::pair<QString, QString>& printer,
                      int hoursAgo, int status = FirmwareUpdateStatus::firmwareStatusProgramming) {
    const QString path = dataFolder + QStringLiteral("/tbprinters/update-history.sqlite");
    QDir().mkpath(QFileInfo(path).path());
    {
        history::UpdateHistory records(path);
        history::AttemptStart start;
        start.deviceKey = printer.first;
        start.model = QStringLiteral("MV-KR5");
        start.printerSerial = printer.second;
        start.firmwareBefore = QStringLiteral("02.03");
        const auto id = records.begin(start);
        ASSERT_TRUE(id);
        records.setStatus(*id, status);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray started = QDateTime::currentDateTimeUtc()
                                   .addSecs(-3600LL * hoursAgo)
                                   .toString(Qt::ISODateWithMs)
                                   .toUtf8();
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE attempts SET started = ?1", -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, started.constData(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

}  // namespace

// The commands that only read never ask: a printer waiting in its update mode,
// or one whose update another program left unfinished, is listed with how to
// finish it, and neither question (nor an answer given for the user) is
// printed.
TEST(UpdateOwner, ReadingCommandsAskNothing) {
    struct Case {
        const char* name;
        const char* printer;
        bool attemptLeftOpen;
    };
    for (const Case& c : {Case{"InUpdateMode", "MV-KR5:update-mode", false},
                          Case{"UnfinishedElsewhere", "MV-KR5", true}}) {
        for (const char* command : {"list", "info"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            const QTemporaryDir data;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            if (c.attemptLeftOpen) {
                leaveAttemptOpen(data.path(), simulatedKR5(environment), 0);
            }
            const CliRun run = runCli(QStringLiteral("--simulate %1 %2")
                                          .arg(QLatin1String(c.printer), QLatin1String(command)),
                                      environment);
            EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
            const QString said = run.output + run.errors;
            for (const char* question :
                 {"Would you like to update the firmware?", "Carry the update on now?",
                  "Please power-cycle", "(default)", "-> "}) {
                EXPECT_FALSE(said.contains(QLatin1String(question))) << question << "\n"
                                                                     << said.toStdString();
            }
        }
    }
}

// An attempt left open too long ago to carry on is closed as abandoned, not
// as failed: nothing went wrong with the printer, nobody finished it.
TEST(UpdateOwner, AnAttemptTooOldToCarryOnIsAbandoned) {
    const QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    // Far past any limit the settings allow (a year at most).
    leaveAttemptOpen(data.path(), simulatedKR5(environment), 24 * 400);

    const CliRun listed = runCli(QStringLiteral("--simulate MV-KR5 list"), environment);
    EXPECT_EQ(listed.exitStatus, kExitSuccess) << listed.errors.toStdString();
    EXPECT_FALSE(listed.output.contains("Update interrupted")) << listed.output.toStdString();
    const QJsonArray attempts =
        QJsonDocument::fromJson(
            runCli(QStringLiteral("--json history"), environment).output.toUtf8())
            .array();
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0]["result"].toString(), "abandoned");
}

namespace {

// Another program writing the history: it holds the write lock until it commits.
class HistoryWriter {
  public:
    explicit HistoryWriter(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &_db), SQLITE_OK);
        sqlite3_busy_timeout(_db, 10000);
        EXPECT_EQ(sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~HistoryWriter() {
        EXPECT_EQ(sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(_db);
    }
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

  private:
    sqlite3* _db = nullptr;
};

QJsonArray historyOf(const QProcessEnvironment& environment) {
    return QJsonDocument::fromJson(
               runCli(QStringLiteral("--json history"), environment).output.toUtf8())
        .array();
}

}  // namespace

// An update whose ending never reached the history (another program held it
// past all patience, or the program was killed just after the tables) is
// found finished by the next start: a printer on the shipped firmware that
// took its tables is sent nothing again, and the attempt reads succeeded.
TEST(UpdateOwner, AnUpdateWhoseEndingWasNotWrittenIsNeverCarriedOnAgain) {
    enum class Left { endingKeptBeside, tablesWrittenThenKilled };
    for (const Left left : {Left::endingKeptBeside, Left::tablesWrittenThenKilled}) {
        SCOPED_TRACE(int(left));
        const QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        const QString path = data.path() + QStringLiteral("/tbprinters/update-history.sqlite");
        if (left == Left::endingKeptBeside) {
            RunningCli update(
                QStringLiteral("--json --simulate "
                               "MV-KR5:firmware=02.05:restart-seconds=2 update --yes"),
                environment);
            // Held from the programming restart on: the tables' status and
            // the ending wait past all patience.
            ASSERT_TRUE(update.readUntil([&] {
                return update.output.contains("Programming; the printer restarts");
            })) << update.errors.toStdString();
            const HistoryWriter other(path);
            ASSERT_TRUE(update.process.waitForFinished(60000));
            update.readAll();
            EXPECT_EQ(update.process.exitCode(), kExitSuccess) << update.errors.toStdString();
            EXPECT_TRUE(update.output.contains("\"event\":\"succeeded\""))
                << update.output.toStdString();
        } else {
            leaveAttemptOpen(data.path(), simulatedKR5(environment), 0,
                             FirmwareUpdateStatus::firmwareStatusTablesWritten);
        }
        const QJsonArray before = historyOf(environment);
        ASSERT_EQ(before.size(), 1);
        EXPECT_EQ(before[0]["result"].toString(),
                  left == Left::endingKeptBeside ? "succeeded" : "open");

        const CliRun next = runCli(
            QStringLiteral("-v --simulate MV-KR5:firmware=02.06 update --all --yes"), environment);
        EXPECT_EQ(next.exitStatus, kExitSuccess) << next.errors.toStdString();
        for (const char* sent : {"TBL_CL", "TBL_WT", "FLASH_"}) {
            EXPECT_FALSE(next.errors.contains(QLatin1String(sent))) << sent;
        }
        EXPECT_FALSE(next.errors.contains("carrying on update attempt"));
        const QJsonArray after = historyOf(environment);
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0]["result"].toString(), "succeeded");
        EXPECT_EQ(after[0]["firmwareAfter"].toString(), "02.06");
    }
}
