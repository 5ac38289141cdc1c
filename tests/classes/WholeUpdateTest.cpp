#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <QRegularExpression>

#include "WholeUpdateFixture.h"

// The whole update through the real classes, discovery included, against
// the simulated printer: it leaves the bus and returns twice, and the report
// tells what the printer reads back.
namespace {

using WholeUpdate = WholeUpdateFixture;

}  // namespace

// From 02.03 the MV-KR5 passes through its intermediate firmware, so this
// also carries the update over the third return.
TEST_F(WholeUpdate, AnMVKR5From0203EndsRunningTheShippedFirmwareWithItsTables) {
    discoverKR5();
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.last(), "succeeded") << alertTitles().join('|').toStdString();
    EXPECT_GE(events.count("returned"), 3);
    const auto report = alertTitled(QStringLiteral("Firmware update was successful!"));
    ASSERT_TRUE(report) << alertTitles().join('|').toStdString();
    EXPECT_EQ(report->message,
              "Firmware version updated from 02.03 to 02.06\nColor tables written: "
              "MV-KR5_300_0201.CWD, MV-KR5_600_0100.CWD");
    EXPECT_EQ(report->buttons, QStringList{"Finish"});

    const sim::PrinterState state = simulated->printer->state();
    EXPECT_EQ(state.firmwareVersion, "02.06");
    EXPECT_FALSE(state.updateMode);
    EXPECT_EQ(state.tablesWritten, (QStringList{"MV-KR5_300_0201.CWD", "MV-KR5_600_0100.CWD"}));
    // What the window shows is what the printer reads back.
    const auto updated = listed();
    ASSERT_TRUE(updated);
    EXPECT_TRUE(waitFor([&] {
        return updated->firmwareVersion() == "02.06" && !updated->inFirmwareUpdate() &&
               updated->colorTableVersion() == state.colourTables.front().version;
    }));

    // One attempt, recorded with what was sent and what the printer read back.
    const auto attempts = attemptsOnce(
        [](const auto& all) { return all.size() == 1 && all.front().result.has_value(); });
    ASSERT_EQ(attempts.size(), 1U);
    const history::Attempt& attempt = attempts.front();
    EXPECT_EQ(attempt.result, history::Result::succeeded);
    EXPECT_EQ(attempt.start.model, "MV-KR5");
    EXPECT_EQ(attempt.start.printerSerial, state.serialNumber);
    EXPECT_EQ(attempt.start.deviceKey, updated->keyUSBdevice());
    EXPECT_EQ(attempt.start.firmwareBefore, "02.03");
    EXPECT_TRUE(attempt.start.firmware.name.contains("02.06"));
    EXPECT_FALSE(attempt.start.firmware.digest.isEmpty());
    EXPECT_EQ(attempt.start.colorTables.size(), 2U);
    // The last step recorded: the tables went and the printer answered.
    EXPECT_EQ(attempt.status, FirmwareUpdateStatus::firmwareStatusTablesWritten);
    EXPECT_EQ(attempt.firmwareAfter, "02.06");
    EXPECT_EQ(attempt.colorTablesAfter, state.colourTables.front().version);
}

// Power lost while programming: the printer is back in its update mode with
// its old firmware. No success is reported and no table is sent; the update
// is offered again, and with the power back it completes.
TEST_F(WholeUpdate, APowerLossIsReportedAndTheUpdateIsOfferedAgain) {
    discoverKR5([](sim::PrinterState& state) { state.update.faults.powerLoss = true; });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    // Agree and confirm; a printer found in update mode is first ignored.
    AlertResponse foundInUpdateMode = kFirstButton;
    alerts->answerer =
        [&](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        if (alert.title == kFinalWarning) {
            return kSecondButton;
        }
        if (alert.title == "Attention:") {
            return foundInUpdateMode;
        }
        return std::nullopt;
    };
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.filter("succeeded").size(), 0);
    EXPECT_TRUE(events.contains("failed"));
    EXPECT_FALSE(alertTitled(QStringLiteral("Firmware update was successful!")));
    const auto problem =
        alertTitled(QStringLiteral("There was a problem with the firmware update!"));
    ASSERT_TRUE(problem) << alertTitles().join('|').toStdString();
    // The versions, and what the printer did.
    EXPECT_EQ(problem->message,
              "Previous firmware version: 02.03 current version: 02.03\nThe printer is back "
              "with firmware 02.03, not the new one.");
    // The update is offered again for the printer still in its update mode.
    ASSERT_TRUE(waitFor([&] {
        return alertTitles().count("Attention:") == 2 &&
               alertTitles().contains("Please power-cycle this printer");
    })) << alertTitles().join('|').toStdString();
    EXPECT_TRUE(simulated->printer->state().updateMode);
    EXPECT_TRUE(simulated->printer->state().tablesWritten.isEmpty());
    // The offer names this update rather than a surprise, and ignoring it
    // leaves the update's result as it was.
    const auto offer = std::find_if(
        alerts->alerts.rbegin(), alerts->alerts.rend(),
        [](const auto& alert) { return alert.title == "Attention:" && !alert.checkBox; });
    ASSERT_NE(offer, alerts->alerts.rend());
    EXPECT_TRUE(offer->message.startsWith(
        "The printer is still in its firmware update mode after this update."))
        << offer->message.toStdString();
    EXPECT_FALSE(events.contains("cancelled")) << events.join(' ').toStdString();

    // With the power staying on, the update offered again completes.
    events.clear();
    simulated->printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.powerLoss = false; });
    foundInUpdateMode = kSecondButton;
    simulated->device->powerCycle();
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString() << " " << alertTitles().join('|').toStdString();
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.06");

    // The failed attempt, then the one that completed.
    const auto attempts = attemptsOnce(
        [](const auto& all) { return all.size() == 2 && all.front().result.has_value(); });
    ASSERT_EQ(attempts.size(), 2U);
    EXPECT_EQ(attempts[0].result, history::Result::succeeded);
    EXPECT_EQ(attempts[1].result, history::Result::failed);
    EXPECT_EQ(attempts[1].firmwareAfter, "02.03");
}

// Past its return limit the printer is reported with what to do, and the
// update stays open: the late return carries it on to its one ending.
TEST_F(WholeUpdate, APrinterThatDoesNotComeBackIsToldAboutAndItsLateReturnEndsTheUpdateOnce) {
    platform::UserDefaults::standard().setObject(
        0.5, QStringLiteral("firmwareUpdateRestartLimitSeconds"));
    discoverKR5([](sim::PrinterState& state) { state.update.faults.noReturn = true; });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitFor([&] { return events.contains("waiting"); }))
        << events.join(' ').toStdString();

    EXPECT_FALSE(ended()) << events.join(' ').toStdString();
    const auto notBack = alertTitled(QStringLiteral("The printer has not come back"));
    ASSERT_TRUE(notBack) << alertTitles().join('|').toStdString();
    EXPECT_EQ(notBack->message, "Power-cycle the printer. The update goes on when it returns.");
    // Still open: the printer's return carries it on.
    auto attempts = history::UpdateHistory::shared()->attempts();
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_FALSE(attempts.front().result);
    EXPECT_EQ(attempts.front().status, FirmwareUpdateStatus::firmwareStatusAwaitingUpdateMode);

    simulated->printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.noReturn = false; });
    simulated->device->powerCycle();
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString() << " | " << alertTitles().join('|').toStdString();
    EXPECT_EQ(events.filter(QRegularExpression("^(succeeded|failed|cancelled)$")).size(), 1)
        << events.join(' ').toStdString();
    attempts = attemptsOnce(
        [](const auto& all) { return all.size() == 1 && all.front().result.has_value(); });
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().result, history::Result::succeeded);
}

// Back after its limit, but at another USB port: the update's place is kept
// under the old port, so it cannot go on there, and the user is told so
// rather than left power-cycling a printer that is already back.
TEST_F(WholeUpdate, APrinterBackAtAnotherPortEndsItsUpdateAndSaysSo) {
    platform::UserDefaults::standard().setObject(
        0.5, QStringLiteral("firmwareUpdateRestartLimitSeconds"));
    // Three seconds away at the fixture's time scale.
    discoverKR5([](sim::PrinterState& state) {
        state.update.faults.slowRestart = std::chrono::seconds(300);
        state.update.faults.anotherLocation = true;
    });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    const QString oldKey = printer->keyUSBdevice();
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitFor([&] {
        return alertTitled(QStringLiteral("The printer has not come back")).has_value();
    })) << alertTitles().join('|').toStdString();

    const auto told = [&] {
        return alertTitled(QStringLiteral("The printer came back at another USB port"));
    };
    ASSERT_TRUE(waitFor([&] { return told().has_value(); }))
        << alertTitles().join('|').toStdString();
    EXPECT_EQ(told()->message,
              "Its update cannot go on at the new port. Start the update again on this printer.");
    EXPECT_FALSE(
        TBUSBPrinter::deviceInfoForKey(oldKey)->objectForKey(FirmwareUpdateStatus::kKey).isValid());
    const auto attempts = attemptsOnce(
        [](const auto& all) { return all.size() == 1 && all.front().result.has_value(); });
    ASSERT_EQ(attempts.size(), 1U);
    EXPECT_EQ(attempts.front().result, history::Result::failed);
    EXPECT_TRUE(attempts.front().message.startsWith("The printer came back at another USB port"));
}

// The program quits while the printer restarts, and is started again: the
// update history carries the update on as the in-memory store would have,
// once the user agrees to it.
struct QuitCase {
    const char* name;
    const char* firmware;
    // Restarts the printer makes before the program quits.
    int restartsBeforeQuit;
};

class ProgramStartsAgain : public WholeUpdate, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ProgramStartsAgain, AndTheUpdateCarriesOnToItsReport) {
    const QuitCase& c = GetParam();
    // The printer stays away after each restart until the test plugs it back.
    discoverKR5([&](sim::PrinterState& state) {
        state.firmwareVersion = QString::fromLatin1(c.firmware);
        state.update.faults.noReturn = true;
    });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    for (int restart = 1; restart <= c.restartsBeforeQuit; ++restart) {
        // Away, and done restarting: in its update mode, or running the image.
        ASSERT_TRUE(waitFor([&] {
            const sim::PrinterState state = simulated->printer->state();
            return events.count("restarting") == restart && !simulated->device->isAttached() &&
                   (restart == 1 ? state.updateMode : state.firmwareVersion == "02.06");
        })) << events.join(' ').toStdString();
        if (restart < c.restartsBeforeQuit) {
            simulated->device->plugBack();
        }
    }
    quitProgram();

    events.clear();
    eventTexts.clear();
    simulated->printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.noReturn = false; });
    // "Carry On".
    alerts->responses = {kSecondButton};
    startProgram();
    simulated->device->plugBack();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();
    EXPECT_TRUE(alertTitled(QStringLiteral("An update of this printer did not finish")))
        << alertTitles().join('|').toStdString();
    // The carried-on run begins by saying so, whether or not the printer left meanwhile.
    ASSERT_FALSE(eventTexts.isEmpty());
    EXPECT_EQ(eventTexts.first(), "Carrying on the update that did not finish");

    EXPECT_EQ(events.last(), "succeeded") << alertTitles().join('|').toStdString();
    const auto report = alertTitled(QStringLiteral("Firmware update was successful!"));
    ASSERT_TRUE(report) << alertTitles().join('|').toStdString();
    EXPECT_TRUE(report->message.startsWith(
        QStringLiteral("Firmware version updated from %1 to 02.06\n").arg(c.firmware)))
        << report->message.toStdString();
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.06");
    EXPECT_EQ(simulated->printer->state().tablesWritten.size(), 2);
    const auto attempts = attemptsOnce([](const auto& all) {
        return all.size() == 1 && all.front().result == history::Result::succeeded;
    });
    EXPECT_EQ(attempts.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    WholeUpdate, ProgramStartsAgain,
    ::testing::Values(
        // From 02.03 the intermediate firmware's restart follows after the resume.
        QuitCase{"AfterTheRewriteCommand", "02.03", 1}, QuitCase{"AfterTheImage", "02.05", 2}),
    [](const ::testing::TestParamInfo<QuitCase>& param) { return param.param.name; });

// An attempt another program left open, which the user chose not to carry
// on, is over once the user starts a new update of the printer: the history
// never keeps two open attempts of one printer.
TEST_F(WholeUpdate, ANewUpdateClosesTheAttemptTheUserDidNotCarryOn) {
    discoverKR5([](sim::PrinterState&) {});
    auto printer = listed();
    ASSERT_TRUE(printer);
    history::AttemptStart start;
    start.deviceKey = printer->keyUSBdevice();
    start.printerSerial = printer->printerSerialNumber().value_or(QString());
    start.firmwareBefore = QStringLiteral("02.03");
    const auto left = history::UpdateHistory::shared()->begin(start);
    ASSERT_TRUE(left);
    history::UpdateHistory::shared()->setStatus(*left,
                                                FirmwareUpdateStatus::firmwareStatusProgramming);
    alerts->answerer = [](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        if (alert.title == kFinalWarning) {
            return kSecondButton;
        }
        return std::nullopt;  // "Ignore" to the offer to carry the old one on
    };
    simulated->device->powerCycle();
    ASSERT_TRUE(waitFor([&] {
        return alertTitled(QStringLiteral("An update of this printer did not finish")).has_value();
    })) << alertTitles().join('|').toStdString();
    // The answer taken: the printer back, left alone until the user acts.
    ASSERT_TRUE(waitFor([&] {
        printer = listed();
        return printer && printer->deviceObject() == simulated->device->interfaceService() &&
               printer->printerStatus().value_or(QString()).startsWith("Update interrupted");
    }));

    printer->updateFirmware();
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString() << " | " << alertTitles().join('|').toStdString();
    const auto attempts = attemptsOnce(
        [](const auto& all) { return all.size() == 2 && all.front().result.has_value(); });
    ASSERT_EQ(attempts.size(), 2U);
    EXPECT_EQ(attempts[0].result, history::Result::succeeded);
    EXPECT_EQ(attempts[1].id, *left);
    EXPECT_EQ(attempts[1].result, history::Result::abandoned);
}

// Another program that finds the lock free never finds the attempt open:
// the ending is on disk before the lock goes back. Watched from a thread of
// its own, as another program would, the moment the lock goes.
TEST_F(WholeUpdate, TheEndingIsOnDiskBeforeTheLockGoesBack) {
    discoverKR5();
    const auto printer = listed();
    ASSERT_TRUE(printer);
    const QString key = printer->keyUSBdevice();
    std::atomic<bool> released = false;
    std::atomic<bool> openWhenReleased = false;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!UpdateOwnership::heldHere(key) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        while (UpdateOwnership::heldHere(key) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        openWhenReleased = history::UpdateHistory::shared()->openAttempt(key).has_value();
        released = !UpdateOwnership::heldHere(key);
    });
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    const bool ended = waitForEnding();
    watcher.join();
    ASSERT_TRUE(ended) << events.join(' ').toStdString();
    ASSERT_EQ(events.last(), "succeeded");
    EXPECT_TRUE(released);
    EXPECT_FALSE(openWhenReleased);
}
