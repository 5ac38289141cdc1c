#include <gtest/gtest.h>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBPrinters.h"
#include "ScriptedAlertPresenter.h"
#include "SimulatedPrinterFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/SimulatedPrinterOnBus.h"
#include "sim/printer/PrinterDefaults.h"

// The whole update through the real classes, discovery included, against
// the simulated printer: it leaves the bus and returns twice, and the report
// tells what the printer reads back.
namespace {

using platform::AlertResponse;
using platform::kAlertFirstButtonReturn;

const AlertResponse kAgreeAndContinue{kAlertFirstButtonReturn + 1, true};
const AlertResponse kSecondButton{kAlertFirstButtonReturn + 1, false};
const AlertResponse kFirstButton{kAlertFirstButtonReturn, false};
const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");

class WholeUpdate : public SimulatedPrinterFixture {
  protected:
    void SetUp() override {
        SimulatedPrinterFixture::SetUp();
        baselineThreads = platform::DispatchQueue::workerThreadCount();
        platform::setAlertPresenter(alerts);
        platform::setProgramRunner([](const QString&, const QStringList&) {
            return platform::ProgramResult{true, 0, {}, {}};
        });
        // What earlier tests left posted runs first.
        bool drained = false;
        platform::DispatchQueue::main()->async([&drained] { drained = true; });
        waitFor([&drained] { return drained; });
        progress = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {}, [this](const platform::Notification& note) {
                events.append(note.userInfo.value(FirmwareUpdateProgress::kEvent).toString());
            });
    }
    void TearDown() override {
        if (controller) {
            controller->prepareForTermination();
            waitFor([this] { return controller->printers().empty(); });
            controller.reset();
        }
        // No printer's queue is left once its printer is gone.
        EXPECT_TRUE(waitFor(
            [this] { return platform::DispatchQueue::workerThreadCount() <= baselineThreads; }));
        platform::UserDefaults::standard().removeObject(
            QStringLiteral("firmwareUpdateRestartLimitSeconds"));
        platform::setAlertPresenter(nullptr);
        platform::setProgramRunner({});
        SimulatedPrinterFixture::TearDown();
    }

    // An MV-KR5 with firmware 02.03 whose update times are a hundredth of a
    // real printer's, changed as given, found by discovery.
    void discoverKR5(const std::function<void(sim::PrinterState&)>& change = {}) {
        sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
        state.firmwareVersion = QStringLiteral("02.03");
        state.update.timings.timeScale = 0.01;
        // The intermediate image restarts by itself: a host slowed down by a
        // sanitizer needs more than a hundredth of its run to see it.
        state.update.timings.intermediateRun = 50s;
        if (change) {
            change(state);
        }
        simulated = sim::attachSimulatedPrinter(*bus, state);
        ASSERT_TRUE(simulated);
        forgetSavedInformation(*simulated->device);
        controller = TBPrinters::create();
        controller->getPrintingDevices();
    }

    // The listed printer once it shows a firmware version.
    std::shared_ptr<TBUSBPrinterTVK> listed() {
        std::shared_ptr<TBUSBPrinterTVK> printer;
        waitFor([&] {
            const auto printers = controller->printers();
            printer = printers.size() == 1
                          ? std::dynamic_pointer_cast<TBUSBPrinterTVK>(printers.front())
                          : nullptr;
            return printer && printer->firmwareVersion().has_value();
        });
        return printer;
    }

    bool ended() const {
        for (const auto ending :
             {FirmwareUpdateProgress::Event::succeeded, FirmwareUpdateProgress::Event::failed,
              FirmwareUpdateProgress::Event::cancelled}) {
            if (events.contains(FirmwareUpdateProgress::eventName(ending))) {
                return true;
            }
        }
        return false;
    }
    bool waitForEnding() {
        return platform::runMainQueueUntil([this] { return ended(); }, 60s);
    }

    QStringList alertTitles() const {
        QStringList titles;
        for (const auto& alert : alerts->alerts) {
            titles.append(alert.title);
        }
        return titles;
    }
    std::optional<platform::AlertDescription> alertTitled(const QString& title) const {
        for (const auto& alert : alerts->alerts) {
            if (alert.title == title) {
                return alert;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::optional<sim::SimulatedPrinterOnBus> simulated;
    std::shared_ptr<TBPrinters> controller;
    platform::Subscription progress;
    QStringList events;
    std::size_t baselineThreads = 0;
};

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
    EXPECT_EQ(report->message, "Firmware version updated from 02.03 to 02.06");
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
    EXPECT_EQ(problem->message, "Previous firmware version: 02.03 current version: 02.03");
    // The update is offered again for the printer still in its update mode.
    ASSERT_TRUE(waitFor([&] {
        return alertTitles().count("Attention:") == 2 &&
               alertTitles().contains("Please power-cycle this printer");
    })) << alertTitles().join('|').toStdString();
    EXPECT_TRUE(simulated->printer->state().updateMode);
    EXPECT_TRUE(simulated->printer->state().tablesWritten.isEmpty());

    // With the power staying on, the update offered again completes.
    events.clear();
    simulated->printer->changeState(
        [](sim::PrinterState& state) { state.update.faults.powerLoss = false; });
    foundInUpdateMode = kSecondButton;
    simulated->device->powerCycle();
    ASSERT_TRUE(waitFor([&] { return events.contains("succeeded"); }))
        << events.join(' ').toStdString() << " " << alertTitles().join('|').toStdString();
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.06");
}

TEST_F(WholeUpdate, APrinterThatDoesNotComeBackIsReportedWithWhatToDo) {
    platform::UserDefaults::standard().setObject(
        0.5, QStringLiteral("firmwareUpdateRestartLimitSeconds"));
    discoverKR5([](sim::PrinterState& state) { state.update.faults.noReturn = true; });
    const auto printer = listed();
    ASSERT_TRUE(printer);
    alerts->responses = {kAgreeAndContinue, kSecondButton};
    printer->updateFirmware();
    ASSERT_TRUE(waitForEnding()) << events.join(' ').toStdString();

    EXPECT_EQ(events.last(), "failed");
    const auto notBack = alertTitled(QStringLiteral("The printer has not come back"));
    ASSERT_TRUE(notBack) << alertTitles().join('|').toStdString();
    EXPECT_EQ(notBack->message, "Power-cycle the printer. The update goes on when it returns.");
}
