/*
 * Tests a user-started firmware update on a scripted printer, covering the dialogs, the readiness
 * check, the rewrite command or the image, the stored update status and the progress events. The
 * fixture records each progress notification's event name in order, and it clears the "install
 * older firmware" default before and after every test. updateAnswering queues dialog answers,
 * which are consumed in the order the alerts appear, then starts the update and lets it settle.
 * Further cases cover version comparison, a printer already in update mode, update files that fail
 * their check, the status poll's lifetime, colour-table upload order, and recovery after a rewrite
 * command that never goes out.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <utility>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "PrinterProtocolFixture.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationTermination.h"
#include "protocol/StatusText.h"

// The update as the user starts it, up to the rewrite command or the image,
// and the colour-table upload, against a scripted MV-KR5 running 02.05
// (the shipped firmware is 02.06).
namespace {

namespace Status = FirmwareUpdateStatus;
using platform::AlertResponse;
using platform::kAlertFirstButtonReturn;

const QString kAgreementTitle = QStringLiteral("Attention:");
const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");
// The second button with the checkbox ticked, which is agreeing and continuing. The next constant
// is the same button unticked.
const AlertResponse kAgreeAndContinue{kAlertFirstButtonReturn + 1, true};
const AlertResponse kSecondButton{kAlertFirstButtonReturn + 1, false};
const AlertResponse kFirstButton{kAlertFirstButtonReturn, false};

class UpdateSteps : public PrinterProtocolFixture {
  protected:
    // The default is removed first so a value left by an earlier test cannot allow or block a
    // downgrade.
    void SetUp() override {
        PrinterProtocolFixture::SetUp();
        platform::UserDefaults::standard().removeObject(kInstallOlderFirmwareVersionKey);
        drainMainQueue();  // what earlier tests left posted
        // Events are appended in arrival order, so the tests can compare whole sequences or the
        // last event.
        progress = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {}, [this](const platform::Notification& note) {
                events.append(note.userInfo.value(FirmwareUpdateProgress::kEvent).toString());
            });
    }
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(kInstallOlderFirmwareVersionKey);
        PrinterProtocolFixture::TearDown();
    }

    // The user's command with the dialogs answered as given, run out.
    void updateAnswering(std::initializer_list<AlertResponse> answers) {
        for (const AlertResponse& answer : answers) {
            alerts->responses.push_back(answer);
        }
        printer->updateFirmware();
        settle();
    }

    QStringList alertTitles() const {
        QStringList titles;
        for (const auto& alert : alerts->alerts) {
            titles.append(alert.title);
        }
        return titles;
    }
    bool sent(const char* command) const {
        return !script->commands().filter(QLatin1String(command)).isEmpty();
    }
    // An absent status key gives nullopt; any present value is read as an int.
    std::optional<int> storedStatus() const {
        const QVariant value = printer->deviceInfoDict()->objectForKey(Status::kKey);
        return value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
    }

    platform::Subscription progress;
    QStringList events;
};

}  // namespace

TEST_F(UpdateSteps, AgreedAndConfirmedTheRewriteCommandGoesOutWithStatus1) {
    makePrinter(QStringLiteral("MV-KR5"));
    // Two answers: agreeing on the agreement dialog, then the second button on the final warning,
    // which is the update.
    updateAnswering({kAgreeAndContinue, kSecondButton});
    ASSERT_TRUE(waitFor([&] { return events.contains("restarting"); }));

    ASSERT_EQ(alertTitles(), (QStringList{kAgreementTitle, kFinalWarning}));
    const platform::AlertDescription& agreement = alerts->alerts[0];
    EXPECT_EQ(agreement.buttons, (QStringList{"Quit", "Continue"}));
    EXPECT_EQ(agreement.style, platform::AlertStyle::critical);
    ASSERT_TRUE(agreement.checkBox);
    EXPECT_EQ(agreement.checkBox->title, "I Agree");
    EXPECT_FALSE(agreement.checkBox->state);
    // "Continue" can be chosen only while "I Agree" is ticked.
    EXPECT_EQ(agreement.checkBox->enablesButton, 1);
    EXPECT_TRUE(agreement.message.contains("It will upgrade the printer to 02.06."));
    // The confirming button names the model and the shipped version.
    EXPECT_EQ(alerts->alerts[1].buttons,
              (QStringList{"Cancel", "Update Firmware to MV-KR5 02.06"}));

    const QStringList commands = script->commands();
    ASSERT_TRUE(sent("FLASH_REWRITE"));
    // Ready first: the status, then the rewrite command.
    EXPECT_EQ(commands.first(), "STATUS");
    EXPECT_FALSE(sent("FLASH_PROGRAM"));
    // Status 1 is stored while the printer restarts into update mode, together with the version it
    // had before.
    EXPECT_EQ(storedStatus(), Status::firmwareStatusAwaitingUpdateMode);
    EXPECT_EQ(printer->deviceInfoDict()->stringForKey(Status::kPreviousFirmwareKey), "02.05");
    EXPECT_TRUE(printer->inFirmwareUpdate());
    EXPECT_TRUE(events.contains("restarting"));
    EXPECT_TRUE(printer->customerDidAgree());
}

struct ReadinessCase {
    const char* what;
    QByteArray installed;
    bool allowOlder;
    QByteArray status;
    std::vector<AlertResponse> answers;
    QStringList alerts;
    bool rewrites;
    QString lastEvent;
};

TEST_F(UpdateSteps, ReadinessVersionsAndAnswers) {
    const ReadinessCase cases[] = {
        {"newer firmware installed",
         "02.10",
         false,
         "00000",
         {kAgreeAndContinue},
         {kAgreementTitle, "Firmware update not needed"},
         false,
         "not-needed"},
        {"newer firmware, older allowed",
         "02.10",
         true,
         "00000",
         {kAgreeAndContinue, kSecondButton},
         {kAgreementTitle, kFinalWarning},
         true,
         "restarting"},
        {"equal versions go on",
         "02.06",
         false,
         "00000",
         {kAgreeAndContinue, kSecondButton},
         {kAgreementTitle, kFinalWarning},
         true,
         "restarting"},
        {"not ready, cancelled",
         "02.05",
         false,
         "01000",
         {kAgreeAndContinue, kSecondButton},
         {kAgreementTitle, "Printer Not Ready"},
         false,
         "cancelled"},
        {"final warning cancelled",
         "02.05",
         false,
         "00000",
         {kAgreeAndContinue, kFirstButton},
         {kAgreementTitle, kFinalWarning},
         false,
         "cancelled"},
        {"Continue without agreeing",
         "02.05",
         false,
         "00000",
         {kSecondButton},
         {kAgreementTitle},
         false,
         "cancelled"},
    };
    for (const ReadinessCase& c : cases) {
        SCOPED_TRACE(c.what);
        script->answer("INFO  FVER", c.installed);
        // The first STATUS answer serves the printer's creation; the next one is what the update's
        // readiness check reads.
        script->answer("STATUS", "00000");
        makePrinter(QStringLiteral("MV-KR5"));
        script->answer("STATUS", c.status);
        // For example, 02.10 is newer than the shipped 02.06, so it ends "not-needed" unless this
        // default allows older firmware; 02.06 against 02.06 goes on.
        platform::UserDefaults::standard().setBool(c.allowOlder, kInstallOlderFirmwareVersionKey);
        for (const AlertResponse& answer : c.answers) {
            alerts->responses.push_back(answer);
        }
        printer->updateFirmware();
        settle();
        // The last steps are hops between the main queue and the dialogs, with no frame.
        EXPECT_TRUE(waitFor([&] {
            return !events.isEmpty() && events.last() == c.lastEvent &&
                   alertTitles().size() >= c.alerts.size();
        }));

        EXPECT_EQ(alertTitles(), c.alerts);
        EXPECT_EQ(sent("FLASH_REWRITE"), c.rewrites);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), c.lastEvent);
        if (c.alerts.contains("Firmware update not needed")) {
            EXPECT_EQ(alerts->alerts.back().message,
                      "This printer has firmware version 2.10 installed.");
        }
        if (c.alerts.contains("Printer Not Ready")) {
            EXPECT_EQ(alerts->alerts.back().message,
                      "Please correct the following issue: Cover Open");
            // In the "not ready" row the second queued answer picks "Cancel" here, so the update
            // ends "cancelled" with no rewrite.
            EXPECT_EQ(alerts->alerts.back().buttons, (QStringList{"Proceed", "Cancel"}));
        }
        releasePrinter();
        alerts->alerts.clear();
        alerts->responses.clear();
        events.clear();
    }
}

TEST_F(UpdateSteps, APrinterAlreadyInUpdateModeGetsTheImageWithoutTheReadinessCheck) {
    makePrinter(QStringLiteral("MV-KR5"));
    platform::DispatchQueue::main()->async([this] {
        // The update-mode status is set on the main queue and drained, so the update sees it
        // before it starts.
        printer->setPrinterStatus(stringForMVStatusString(QString(kFirmwareUpdateModeStatus)));
    });
    drainMainQueue();
    updateAnswering({kAgreeAndContinue});
    ASSERT_TRUE(waitFor([&] { return events.contains("restarting"); }));

    EXPECT_EQ(alertTitles(), QStringList{kAgreementTitle});
    EXPECT_FALSE(sent("FLASH_REWRITE"));
    const auto frames = script->frames();
    const auto image = std::find_if(frames.begin(), frames.end(), [](const QByteArray& frame) {
        // The command field sits at offset 2 and is 22 bytes wide; the payload starts at offset
        // 32.
        return frame.mid(2, 22).contains("FLASH_PROGRAM");
    });
    ASSERT_NE(image, frames.end());
    // The whole S-record image in one frame, padded to whole 4-byte words.
    const QByteArray payload = image->mid(32);
    EXPECT_EQ(payload.size() % 4, 0);
    EXPECT_TRUE(payload.startsWith("S0"));
    EXPECT_EQ(storedStatus(), Status::firmwareStatusProgramming);
}

// A product ID without update files fails the check as a damaged file would.
TEST_F(UpdateSteps, UpdateFilesThatFailTheirCheckEndTheApplication) {
    sim::DeviceConfiguration unknown = configurationOf(QStringLiteral("MV-KR5"));
    // A product ID with no update files makes the files' check fail.
    unknown.identity.productId = 0x7FFF;
    makePrinter(unknown);
    bool terminated = false;
    // Termination is recorded instead of ending the test process, and the handler is cleared once
    // the wait is over.
    platform::setTerminationHandler([&terminated] { terminated = true; });
    updateAnswering({});
    EXPECT_TRUE(waitFor([&] { return terminated && events.contains("failed"); }));
    platform::setTerminationHandler(nullptr);

    ASSERT_EQ(alerts->alerts.size(), 1U);
    EXPECT_EQ(alerts->alerts[0].title,
              "-- File corruption --\n\nThere is a problem with the firmware files.");
    EXPECT_EQ(alerts->alerts[0].message, "Contact customer support.");
    EXPECT_EQ(alerts->alerts[0].buttons, QStringList{"Quit"});
    EXPECT_TRUE(terminated);
    EXPECT_EQ(script->frameCount(), 0);
    EXPECT_EQ(events.last(), "failed");
}

TEST_F(UpdateSteps, TheStatusPollEndsWithItsDeviceObject) {
    makePrinter(QStringLiteral("MV-KR5"));
    script->answer("STATUS", "01000");
    // The poll keeps asking while the printer answers "01000" rather than the awaited "00000".
    printer->waitForPrinterStatusCode(QStringLiteral("00000"));
    // It keeps asking while the printer reports another status.
    EXPECT_TRUE(waitFor([&] { return script->commands().count("STATUS") >= 3; }));

    const std::weak_ptr<RecordingPrinter> weak = printer;
    releasePrinter();
    // Expiry shows the running poll does not keep its device object alive after release.
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}

// Clear, then per table its name and data, the versions and checksums asked
// after the clear and after each table.
TEST_F(UpdateSteps, ColourTablesGoInTheTablesOrderWithQueriesBetween) {
    struct Case {
        const char* model;
        QStringList tables;
    } const cases[] = {
        {"MV14", {"MV14_300_0161.cwd", "MV14_600_0161.cwd"}},
        {"MV28",
         {"MV28_SD_300_0101.cwd", "MV28_PP_300_0101.cwd", "MV28_SD_600_0101.cwd",
          "MV28_PP_600_0101.cwd", "MV28_SD_610_0101.cwd", "MV28_PP_610_0101.cwd",
          "MV28_SD_620_0101.cwd", "MV28_PP_620_0101.cwd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        makePrinter(QString::fromLatin1(c.model));
        takeUpdate();
        std::optional<bool> sentTables;
        printer->updateColorTables([&sentTables](bool tablesSent) { sentTables = tablesSent; });
        settle();
        ASSERT_TRUE(waitFor([&] { return sentTables.has_value(); }));
        EXPECT_TRUE(*sentTables);
        EXPECT_EQ(storedStatus(), Status::firmwareStatusTablesWritten);

        // What went out, in order: each name with its padding, each table's
        // data exactly as the file holds it, and a round of queries between.
        QStringList writes;
        // Starts at -1 because each version frame opens the next table and increments it before
        // use.
        qsizetype table = -1;
        for (const QByteArray& frame : script->frames()) {
            // The command field without its blanks: "TBL_WTVersion".
            const QByteArray command = frame.mid(2, 22).simplified().replace(' ', "");
            const QByteArray payload = frame.mid(32);
            if (command == "TBL_CL") {
                writes.append("clear");
            } else if (command == "TBL_WTVersion") {
                ++table;
                ASSERT_LT(table, c.tables.size());
                QByteArray name = c.tables[table].toUpper().toLatin1();
                // Pads the upper-cased name with zero bytes to a multiple of 4:
                // "MV14_300_0161.CWD" has 17 characters, so (4 - 1) % 4 = 3 zeros make 20.
                name.append(QByteArray((4 - name.size() % 4) % 4, '\0'));
                EXPECT_EQ(payload, name);
                writes.append(c.tables[table]);
            } else if (command == "TBL_WTCTRLD_UPDATE_CW") {
                ASSERT_GE(table, 0);
                const QString file = c.tables[table];
                const auto path = platform::Bundle::main().pathForResource(file.section('.', 0, 0),
                                                                           file.section('.', 1));
                ASSERT_TRUE(path);
                QFile data(*path);
                ASSERT_TRUE(data.open(QIODevice::ReadOnly));
                EXPECT_EQ(payload, data.readAll()) << file.toStdString();
                writes.append("data");
            } else if ((command.startsWith("TBL_RD") || command == "MNT_RDCTRLD_CHKSUM") &&
                       !writes.isEmpty() && writes.last() != "queried") {
                writes.append("queried");
            }
        }
        // For the MV14: clear, queried, then name, data and queried for each of its two tables.
        QStringList expected{"clear", "queried"};
        for (const QString& name : c.tables) {
            expected += QStringList{name, "data", "queried"};
        }
        EXPECT_EQ(writes, expected);

        releasePrinter();
    }
}

// A rewrite command the printer never took ends the update there: nothing
// is left busy or waiting, the history's attempt is closed, and the user can
// start again at once.
TEST_F(UpdateSteps, ARewriteCommandThatDoesNotGoOutLeavesNothingBusy) {
    makePrinter(QStringLiteral("MV-KR5"));
    bool failWrites = true;
    alerts->answerer =
        [&](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
        // Only the agreement dialog has a checkbox, and it is agreed to.
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        // std::exchange arranges the failures only at the first final warning, so the second run's
        // writes go through.
        if (alert.title == kFinalWarning && std::exchange(failWrites, false)) {
            // The poll's status frame, then the rewrite command.
            device->failNext(sim::TransferKind::bulkOut, platform::usb::kIOReturnNotResponding);
            device->failNext(sim::TransferKind::bulkOut, platform::usb::kIOReturnNotResponding);
        }
        // The final warning gets the update button; other dialogs fall back to the fake's default
        // answer.
        return alert.title == kFinalWarning ? std::optional(kSecondButton) : std::nullopt;
    };
    printer->updateFirmware();
    ASSERT_TRUE(waitFor([&] { return events.contains("failed"); }))
        << events.join(' ').toStdString();

    EXPECT_TRUE(alertTitles().contains("The printer did not take the update command"));
    EXPECT_FALSE(events.contains("restarting"));
    // No update status is left stored after the rewrite failed.
    EXPECT_FALSE(storedStatus());
    EXPECT_TRUE(waitFor([&] { return !printer->inFirmwareUpdate(); }));
    const auto attempts = history::UpdateHistory::shared()->attempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.front().result, history::Result::failed);

    events.clear();
    // Starting again works at once, and this time the rewrite command goes out.
    printer->updateFirmware();
    EXPECT_TRUE(waitFor([&] { return events.contains("restarting"); }))
        << events.join(' ').toStdString();
    EXPECT_TRUE(sent("FLASH_REWRITE"));
}
