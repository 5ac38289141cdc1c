#pragma once

#include <gtest/gtest.h>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/PrinterUpdate.h"
#include "Classes/TBPrinters.h"
#include "FaultAtStep.h"
#include "ScriptedAlertPresenter.h"
#include "SimulatedPrinterFixture.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "sim/ModelIdentities.h"
#include "sim/SimulatedPrinterOnBus.h"
#include "sim/printer/PrinterDefaults.h"

using platform::AlertResponse;
using platform::kAlertFirstButtonReturn;

inline const AlertResponse kAgreeAndContinue{kAlertFirstButtonReturn + 1, true};
inline const AlertResponse kSecondButton{kAlertFirstButtonReturn + 1, false};
inline const AlertResponse kFirstButton{kAlertFirstButtonReturn, false};
inline const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");

// A whole update through the real classes, discovery included, against a
// simulated MV-KR5 whose conversation a fault can be armed in.
class WholeUpdateFixture : public SimulatedPrinterFixture {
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
                eventTexts.append(note.userInfo.value(FirmwareUpdateProgress::kText).toString());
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
        for (const char* limit :
             {"firmwareUpdateRestartLimitSeconds", "firmwareUpdateProgrammingLimitSeconds"}) {
            platform::UserDefaults::standard().removeObject(QString::fromLatin1(limit));
        }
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
        // Time for a busy host to read the intermediate image, yet well
        // within the short return limits some tests set.
        state.update.timings.intermediateRun = std::chrono::seconds(1);
        if (change) {
            change(state);
        }
        const auto printer = std::make_shared<sim::SimulatedPrinter>(state);
        faults = std::make_shared<FaultAtStep>(printer);
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(state.model, QString());
        configuration.identity.serialNumber = printer->usbSerialNumber();
        simulated = sim::SimulatedPrinterOnBus{bus->attach(configuration, faults), printer};
        // Also the locations it may come back at, which earlier tests' buses gave out too.
        const sim::DeviceIdentity identity = simulated->device->identity();
        for (std::uint32_t port = 1; port <= 9; ++port) {
            TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(),
                                        QString::asprintf("%.4X%.4X%.8X", identity.vendorId,
                                                          identity.productId, port << 20));
        }
        if (beforeDiscovery) {
            beforeDiscovery();
        }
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

    // The program ends as a user quits it (the printer's in-memory store
    // goes with it) and starts again.
    void quitProgram() {
        controller->prepareForTermination();
        ASSERT_TRUE(waitFor([this] { return controller->printers().empty(); }));
        controller.reset();
        // As the program's end does: its updates under way are left to the
        // next start, their locks given back as at the process's exit.
        PrinterUpdate::leaveAll();
        forgetSavedInformation(*simulated->device);
    }
    void startProgram() {
        controller = TBPrinters::create();
        controller->getPrintingDevices();
    }

    // The recorded attempts, newest first, once they are as wanted.
    std::vector<history::Attempt> attemptsOnce(
        const std::function<bool(const std::vector<history::Attempt>&)>& wanted) {
        std::vector<history::Attempt> attempts;
        EXPECT_TRUE(waitFor([&] {
            attempts = history::UpdateHistory::shared()->attempts();
            return wanted(attempts);
        }));
        return attempts;
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::optional<sim::SimulatedPrinterOnBus> simulated;
    // Between the bus and the printer, for faults armed at one step.
    std::shared_ptr<FaultAtStep> faults;
    // Runs once the printer is on the bus, before discovery starts.
    std::function<void()> beforeDiscovery;
    std::shared_ptr<TBPrinters> controller;
    platform::Subscription progress;
    QStringList events;
    // Each event's text, in the same order.
    QStringList eventTexts;
    std::size_t baselineThreads = 0;
};
