#include <gtest/gtest.h>

#include <QVariant>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/PrinterUpdate.h"
#include "PrinterProtocolFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

// What a printer's return to the bus does, by the update status stored for it
// and what the printer reports: every row of the attach decision, against a
// scripted printer, with the shipped update files.
namespace {

namespace Status = FirmwareUpdateStatus;
using platform::kAlertFirstButtonReturn;

class UpdateAttachDecision : public PrinterProtocolFixture {
  protected:
    void SetUp() override {
        PrinterProtocolFixture::SetUp();
        drainMainQueue();  // what earlier tests left posted
        progress = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {}, [this](const platform::Notification& note) {
                events.append(note.userInfo.value(FirmwareUpdateProgress::kEvent).toString());
            });
    }

    // Attaches an MV-KR5 whose saved information holds status (or none), and
    // lets its device object's attach decision run out. Status 1 or 2 is
    // kept only by the program whose update runs, between the restarts.
    void attachWithStoredStatus(const std::optional<QVariant>& status) {
        device = bus->attach(configurationOf(QStringLiteral("MV-KR5")), script);
        forgetSavedInformation(*device);
        const DeviceInfoDictionaryPtr saved = TBUSBPrinter::deviceInfoForKey(keyOf(*device));
        if (status) {
            saved->setObjectForKey(*status, Status::kKey);
        }
        if (status == QVariant(1) || status == QVariant(2)) {
            ASSERT_EQ(PrinterUpdate::of(keyOf(*device))->take().holder.kind,
                      UpdateOwnership::Holder::Kind::thisProcess);
        }
        saved->setObjectForKey(QStringLiteral("02.03"), Status::kPreviousFirmwareKey);
        printer = TBUSBPrinter::createWithInterfaceInterface<RecordingPrinter>(
            interfaceOf(*device), device->interfaceService());
        ASSERT_TRUE(printer);
        settle();
    }

    std::optional<int> storedStatus() const {
        const QVariant value = printer->deviceInfoDict()->objectForKey(Status::kKey);
        return value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt;
    }

    bool sent(const char* command) const {
        return script->commands().filter(QLatin1String(command)).size() > 0;
    }

    QStringList alertTitles() const {
        QStringList titles;
        for (const auto& alert : alerts->alerts) {
            titles.append(alert.title);
        }
        return titles;
    }

    platform::Subscription progress;
    QStringList events;
};

struct AttachCase {
    const char* what;
    std::optional<QVariant> stored;
    QByteArray status;
    QByteArray firmware;
    std::vector<int> answers;
    bool sendsImage;
    bool writesTables;
    std::optional<int> storedAfter;
    QStringList alerts;
    QStringList events;
};

const AttachCase kAttachCases[] = {
    {"no update, idle printer: the information probe",
     std::nullopt,
     "00000",
     "02.03",
     {},
     false,
     false,
     std::nullopt,
     {},
     {}},
    {"no update, printer in update mode, Update Firmware",
     std::nullopt,
     "FU00001",
     "02.03",
     {kAlertFirstButtonReturn + 1},
     true,
     false,
     2,
     {"Attention:"},
     {"step", "restarting"}},
    {"no update, printer in update mode, Ignore",
     std::nullopt,
     "FU00001",
     "02.03",
     {kAlertFirstButtonReturn},
     false,
     false,
     std::nullopt,
     {"Attention:", "Please power-cycle this printer"},
     {"cancelled"}},
    {"status 1, printer in update mode: the image",
     1,
     "FU00001",
     "02.03",
     {},
     true,
     false,
     2,
     {},
     {"returned", "step", "restarting"}},
    {"status 1, printer not in update mode: reported, probed",
     1,
     "00000",
     "02.03",
     {},
     false,
     false,
     std::nullopt,
     {"The printer did not enter its firmware update mode"},
     {"returned", "failed"}},
    {"status 1, a garbage status: no image, reported",
     1,
     "\xFF\xFEgarbage\x80",
     "02.03",
     {},
     false,
     false,
     std::nullopt,
     {"The printer did not enter its firmware update mode"},
     {"returned", "failed"}},
    // Its record of the image was lost (a kill before status 2 was written,
    // or a write that reported an error): what the printer reads back decides.
    {"status 1, already on the shipped firmware: tables and report",
     1,
     "00000",
     "02.06",
     {},
     false,
     true,
     3,
     {"Firmware update was successful!"},
     {"returned", "step", "succeeded"}},
    {"status 2, the KR5's intermediate firmware: wait for its next restart",
     2,
     "00000",
     "KR5_ALLFWU_2.05",
     {},
     false,
     false,
     2,
     {},
     {"returned", "restarting"}},
    {"status 2, the shipped firmware: tables and report",
     2,
     "00000",
     "02.06",
     {},
     false,
     true,
     3,
     {"Firmware update was successful!"},
     {"returned", "step", "succeeded"}},
    {"status 2, the old firmware: no tables, the failure reported",
     2,
     "00000",
     "02.03",
     {},
     false,
     false,
     std::nullopt,
     {"There was a problem with the firmware update!"},
     {"returned", "failed"}},
    // The offer names this update, and its Ignore leaves the result "failed".
    {"status 2, still in update mode: no tables, the update offered again",
     2,
     "FU00001",
     "02.03",
     {kAlertFirstButtonReturn},
     false,
     false,
     std::nullopt,
     {"There was a problem with the firmware update!",
      "Attention:", "Please power-cycle this printer"},
     {"returned", "failed"}},
    // A boot loader naming the version it was sent is still no new firmware.
    {"status 2, in update mode naming the shipped version: no tables, the failure reported",
     2,
     "FU00001",
     "02.06",
     {kAlertFirstButtonReturn},
     false,
     false,
     std::nullopt,
     {"There was a problem with the firmware update!",
      "Attention:", "Please power-cycle this printer"},
     {"returned", "failed"}},
    // A boot loader that does not name its version at all: the same, rather
    // than a power cycle that would find it again.
    {"status 2, in update mode with no version read: no tables, the failure reported",
     2,
     "FU00001",
     "",
     {kAlertFirstButtonReturn},
     false,
     false,
     std::nullopt,
     {"There was a problem with the firmware update!",
      "Attention:", "Please power-cycle this printer"},
     {"failed"}},
    {"status 3: cleaned up", 3, "00000", "02.06", {}, false, false, std::nullopt, {}, {}},
    {"an unknown status: cleaned up",
     QVariant(QStringLiteral("x")),
     "00000",
     "02.06",
     {},
     false,
     false,
     std::nullopt,
     {},
     {}},
};

}  // namespace

TEST_F(UpdateAttachDecision, EveryRowOfTheDecision) {
    for (const AttachCase& c : kAttachCases) {
        SCOPED_TRACE(c.what);
        script->answer("STATUS", c.status);
        if (c.firmware.isEmpty()) {
            script->silence("INFO  FVER");
        } else {
            script->answer("INFO  FVER", c.firmware);
        }
        for (const int answer : c.answers) {
            alerts->responses.push_back({answer, false});
        }
        attachWithStoredStatus(c.stored);
        // The dialogs and events come through main-queue hops with no frame between.
        waitFor([&] {
            return events.size() >= c.events.size() && alertTitles().size() >= c.alerts.size();
        });
        settle();

        EXPECT_EQ(sent("FLASH_PROGRAM"), c.sendsImage);
        EXPECT_FALSE(sent("FLASH_REWRITE"));
        EXPECT_EQ(sent("TBL_CL"), c.writesTables);
        EXPECT_EQ(storedStatus(), c.storedAfter);
        EXPECT_EQ(alertTitles(), c.alerts);
        EXPECT_EQ(events, c.events);
        // A printer that ends outside an update shows its information.
        if (!c.storedAfter && !c.sendsImage && c.status == "00000") {
            EXPECT_TRUE(sent("INFO  SERIAL_NUMBER"));
            EXPECT_FALSE(printer->inFirmwareUpdate());
        }

        releasePrinter();
        script->clearFrames();
        alerts->alerts.clear();
        alerts->responses.clear();
        events.clear();
    }
}

namespace {

class UpdateReturnWaits : public UpdateAttachDecision {
  protected:
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(kRestartLimit);
        UpdateAttachDecision::TearDown();
    }
    static inline const QString kRestartLimit = QStringLiteral("firmwareUpdateRestartLimitSeconds");
};

}  // namespace

// Not ready at once after its last restart: the tables go and the update
// succeeds, and once the printer is ready nothing holds the interface, so
// the system's printer driver has it back.
TEST_F(UpdateReturnWaits, AfterSuccessTheInterfaceIsGivenBackOnceThePrinterIsReady) {
    script->answer("STATUS", "01000");
    script->answer("INFO  FVER", "02.06");
    attachWithStoredStatus(2);
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString();
    ASSERT_TRUE(waitFor([&] { return script->commands().count("STATUS") >= 4; }));

    script->answer("STATUS", "00000");
    EXPECT_TRUE(waitFor([&] {
        return printer->isOwned() == 0 && printer->state() == TBUSBPrinter::kStateClosed;
    })) << script->commands().join(' ').toStdString();
    EXPECT_FALSE(printer->inFirmwareUpdate());
}

// Back in its update mode but answering no status: asked until the limit,
// then the update says so and waits for the power cycle, holding nothing.
TEST_F(UpdateReturnWaits, APrinterThatNeverAnswersItsStatusIsAskedUntilTheLimit) {
    platform::UserDefaults::standard().setObject(0.5, kRestartLimit);
    script->silence("STATUS");
    script->answer("INFO  FVER", "02.03");
    attachWithStoredStatus(1);
    ASSERT_TRUE(waitFor([&] { return events.contains("waiting"); }))
        << events.join(' ').toStdString();

    EXPECT_EQ(events, (QStringList{"returned", "waiting"}));
    EXPECT_TRUE(alertTitles().contains("The printer does not answer"))
        << alertTitles().join('|').toStdString();
    EXPECT_EQ(storedStatus(), Status::firmwareStatusAwaitingUpdateMode);
    const qsizetype asked = script->commands().count("STATUS");
    EXPECT_LT(asked, 20);
    EXPECT_TRUE(waitFor([&] { return printer->isOwned() == 0; }));
    EXPECT_FALSE(sent("FLASH_PROGRAM"));
}
