// The whole update of a simulated MV-KR5 through the real libusb backend:
// the emulated device leaves and returns for each restart (code 40, code 41
// and the intermediate firmware's own), libusb's hot-plug events carry it,
// and the report tells what the printer reads back.

#include <algorithm>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "FaultAtStep.h"
#include "LibusbTest.h"
#include "ScriptedAlertPresenter.h"
#include "UsbIds.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/usb/SharedRegistry.h"
#include "sim/printer/PrinterDefaults.h"
#include "sim/printer/SimulatedPrinter.h"

namespace libusbtest {
namespace {

using platform::AlertResponse;
using platform::kAlertFirstButtonReturn;

const AlertResponse kAgreeAndContinue{kAlertFirstButtonReturn + 1, true};
const AlertResponse kSecondButton{kAlertFirstButtonReturn + 1, false};
const QString kFinalWarning =
    QStringLiteral("-- Warning --\n\nAre you certain you want to update the firmware?");

class WholeUpdateOnLibusb : public LibusbTest {
  protected:
    void SetUp() override {
        LibusbTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        platform::setAlertPresenter(alerts);
        platform::setProgramRunner([](const QString&, const QStringList&) {
            return platform::ProgramResult{true, 0, {}, {}};
        });
        alerts->answerer =
            [](const platform::AlertDescription& alert) -> std::optional<AlertResponse> {
            if (alert.checkBox) {
                return kAgreeAndContinue;
            }
            if (alert.title == kFinalWarning || alert.title == "Attention:") {
                return kSecondButton;
            }
            return std::nullopt;
        };
        progress = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {}, [this](const platform::Notification& note) {
                const QString event =
                    note.userInfo.value(FirmwareUpdateProgress::kEvent).toString();
                events.append(event);
                if (event == "succeeded") {
                    const sim::PrinterState state = printer->state();
                    successesReadBack.append(state.firmwareVersion +
                                             (state.updateMode ? " update mode" : ""));
                }
            });
    }
    void TearDown() override {
        if (controller) {
            // The printer gone, no queue of it is left.
            device.reset();
            unplugAll();
            EXPECT_TRUE(waitFor([&] {
                return controller->printers().empty() && !controller->attachInProgress();
            })) << controller->printers().size()
                << " printers still listed";
            EXPECT_TRUE(waitFor([&] {
                return platform::DispatchQueue::workerThreadCount() <= baselineThreads;
            })) << platform::DispatchQueue::workerThreadCount()
                << " threads of " << baselineThreads;
            controller->prepareForTermination();
            drainMainQueue();
            controller.reset();
        }
        progress = {};
        platform::usb::setSharedRegistry(nullptr);
        platform::setAlertPresenter(nullptr);
        platform::setProgramRunner({});
        LibusbTest::TearDown();
    }

    // An MV-KR5 with firmware 02.03 at port 3-2, its update times a fiftieth
    // of a real printer's.
    void plugInKR5(const QString& firmware = QStringLiteral("02.03")) {
        sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
        state.firmwareVersion = firmware;
        state.update.timings.timeScale = 0.02;
        printer = std::make_shared<sim::SimulatedPrinter>(state);
        sim::DeviceConfiguration configuration = printerConfiguration();
        configuration.identity.serialNumber = printer->usbSerialNumber();
        faults = std::make_shared<FaultAtStep>(printer);
        device = plugIn({3, {2}}, configuration, faults);
        // The information store lives as long as the process: what an earlier
        // test's printer at this port saved must not reach this one.
        TBUSBPrinter::setDeviceInfo(
            DeviceInfoDictionary::dictionary(),
            QString::asprintf("%04X%04X%08X", usbids::kVendor, usbids::kProductMVKR5, 0x03200000U));
    }

    void discover() {
        startRegistry();
        platform::usb::setSharedRegistry(registry);
        controller = TBPrinters::create();
        // The registry's and the controller's own queues are counted in.
        baselineThreads = platform::DispatchQueue::workerThreadCount();
        controller->getPrintingDevices();
    }

    // The listed printer, probed and not in an update.
    std::shared_ptr<TBUSBPrinterTVK> idlePrinter() {
        std::shared_ptr<TBUSBPrinterTVK> listed;
        std::size_t count = 0;
        const bool idle = waitFor([&] {
            const auto printers = controller->printers();
            count = printers.size();
            listed = printers.size() == 1
                         ? std::dynamic_pointer_cast<TBUSBPrinterTVK>(printers.front())
                         : nullptr;
            return listed && listed->firmwareVersion() && listed->printerSerialNumber() &&
                   !listed->inFirmwareUpdate() && !controller->attachInProgress();
        });
        EXPECT_TRUE(idle) << count << " listed; "
                          << (listed ? listed->firmwareVersion().value_or("-").toStdString() : "")
                          << (listed && listed->inFirmwareUpdate() ? " in update" : "")
                          << (controller->attachInProgress() ? " attaching" : "");
        return idle ? listed : nullptr;
    }

    // An ending, or an update that waits, open, for the printer's return.
    bool waitForOutcome() {
        return platform::runMainQueueUntil(
            [&] {
                return std::any_of(events.begin(), events.end(), [](const QString& event) {
                    return FirmwareUpdateProgress::isEnding(event) || event == "waiting";
                });
            },
            30s);
    }

    std::optional<platform::AlertDescription> alertTitled(const QString& title) const {
        for (const auto& alert : alerts->alerts) {
            if (alert.title == title) {
                return alert;
            }
        }
        return std::nullopt;
    }
    QString alertTitles() const {
        QStringList titles;
        for (const auto& alert : alerts->alerts) {
            titles.append(alert.title);
        }
        return titles.join('|');
    }

    // Ran the shipped firmware with its tables when the success was reported.
    void expectUpdated() {
        EXPECT_EQ(successesReadBack, QStringList{"02.06"});
        const sim::PrinterState state = printer->state();
        EXPECT_EQ(state.firmwareVersion, "02.06");
        EXPECT_FALSE(state.updateMode);
        EXPECT_EQ(state.tablesWritten, (QStringList{"MV-KR5_300_0201.CWD", "MV-KR5_600_0100.CWD"}));
        const auto listed = idlePrinter();
        ASSERT_TRUE(listed);
        EXPECT_TRUE(waitFor([&] {
            return listed->firmwareVersion() == "02.06" &&
                   listed->colorTableVersion() == state.colourTables.front().version;
        }));
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<sim::SimulatedPrinter> printer;
    // Between the emulated device and the printer, for faults armed at one step.
    std::shared_ptr<FaultAtStep> faults;
    std::shared_ptr<EmulatedUsbDevice> device;
    std::shared_ptr<TBPrinters> controller;
    platform::Subscription progress;
    QStringList events;
    QStringList successesReadBack;
    std::size_t baselineThreads = 0;
};

// Code 40 into update mode, code 41 into the intermediate firmware, its own
// restart into 02.06: three departures and returns through libusb.
TEST_F(WholeUpdateOnLibusb, AnMVKR5From0203EndsRunningTheShippedFirmwareWithItsTables) {
    plugInKR5();
    discover();
    const auto listed = idlePrinter();
    ASSERT_TRUE(listed);
    listed->updateFirmware();
    ASSERT_TRUE(waitForOutcome()) << events.join(' ').toStdString();

    EXPECT_EQ(events.last(), "succeeded") << alertTitles().toStdString();
    EXPECT_EQ(events.count("returned"), 3);
    const auto report = alertTitled(QStringLiteral("Firmware update was successful!"));
    ASSERT_TRUE(report) << alertTitles().toStdString();
    EXPECT_EQ(report->message,
              "Firmware version updated from 02.03 to 02.06\nColor tables written: "
              "MV-KR5_300_0201.CWD, MV-KR5_600_0100.CWD");
    expectUpdated();
}

// A subset of the simulated bus's fault matrix, through libusb: the same
// fault at the same step tells the user the same, leaves the same status
// stored, and the update completes once the fault is gone.
struct LibusbFaultCase {
    const char* name;
    ConversationStep step;
    std::function<void(sim::UpdateFaults&)> fault;
    // Told, then the update goes on by itself once fixed; else started again.
    bool resumes;
    // None: the user never sees the fault, the update succeeds at once.
    const char* told;
    std::function<void(EmulatedUsbDevice&)> fix;
    // How long the update waits for the printer back from programming; the
    // update's own limit when none.
    std::optional<double> programmingLimitSeconds;
};

void PrintTo(const LibusbFaultCase& faultCase, std::ostream* out) {
    *out << faultCase.name;
}

const LibusbFaultCase kFaultCases[] = {
    {"TablesClearUnplug",
     {sim::PrinterCommand::tableClear, 1, std::nullopt},
     [](sim::UpdateFaults& faults) { faults.unplugOn = sim::PrinterCommand::tableClear; },
     true,
     "There was a problem with the firmware update!",
     [](EmulatedUsbDevice& device) { device.plugBack(); },
     std::nullopt},
    {"ProgramNoReturn",
     {sim::PrinterCommand::flashProgram, 1, std::nullopt},
     [](sim::UpdateFaults& faults) { faults.noReturn = true; },
     true,
     "The printer has not come back",
     [](EmulatedUsbDevice& device) { device.powerCycle(); },
     2.0},
    {"ProgramFirmwareUnchanged",
     {sim::PrinterCommand::flashProgram, 1, std::nullopt},
     [](sim::UpdateFaults& faults) { faults.firmwareUnchanged = true; },
     false,
     "There was a problem with the firmware update!",
     [](EmulatedUsbDevice&) {},
     std::nullopt},
    {"TablesVersionStall",
     {sim::PrinterCommand::tableReadVersion, 1, sim::PrinterCommand::tableClear},
     [](sim::UpdateFaults& faults) { faults.stallOn = sim::PrinterCommand::tableReadVersion; },
     true,
     nullptr,
     [](EmulatedUsbDevice&) {},
     std::nullopt},
};

class FaultsOnLibusb : public WholeUpdateOnLibusb,
                       public ::testing::WithParamInterface<LibusbFaultCase> {
  protected:
    void TearDown() override {
        platform::UserDefaults::standard().removeObject(kProgrammingLimit);
        WholeUpdateOnLibusb::TearDown();
    }

    static inline const QString kProgrammingLimit =
        QStringLiteral("firmwareUpdateProgrammingLimitSeconds");

    // Status 1 or 2 stored: the printer is between its restarts.
    static bool midUpdate(TBUSBPrinterTVK& listed) {
        const QVariant status = listed.deviceInfoDict()->objectForKey(FirmwareUpdateStatus::kKey);
        return status.isValid() &&
               status.toInt() != FirmwareUpdateStatus::firmwareStatusTablesWritten;
    }
};

TEST_P(FaultsOnLibusb, TellTheUserAndLeaveThePrinterUpdatable) {
    const LibusbFaultCase& row = GetParam();
    if (row.programmingLimitSeconds) {
        platform::UserDefaults::standard().setObject(*row.programmingLimitSeconds,
                                                     kProgrammingLimit);
    }
    plugInKR5(QStringLiteral("02.05"));
    discover();
    auto listed = idlePrinter();
    ASSERT_TRUE(listed);
    faults->arm(row.step, [&row](sim::SimulatedPrinter& armed) {
        armed.changeState([&row](sim::PrinterState& state) { row.fault(state.update.faults); });
    });
    listed->updateFirmware();
    ASSERT_TRUE(waitForOutcome()) << events.join(' ').toStdString();
    if (row.told == nullptr) {
        EXPECT_TRUE(faults->fired());
        EXPECT_EQ(events.last(), "succeeded") << alertTitles().toStdString();
        expectUpdated();
        return;
    }
    EXPECT_FALSE(events.contains("succeeded")) << alertTitles().toStdString();
    EXPECT_TRUE(alertTitled(QString::fromLatin1(row.told))) << alertTitles().toStdString();
    if (row.resumes) {
        EXPECT_TRUE(midUpdate(*listed)) << "the update's place is kept for the printer's return";
    }

    printer->changeState([](sim::PrinterState& state) { state.update.faults = {}; });
    row.fix(*device);
    if (!row.resumes) {
        listed = idlePrinter();
        ASSERT_TRUE(listed);
        EXPECT_FALSE(midUpdate(*listed));
        events.clear();
        listed->updateFirmware();
    }
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return events.contains("succeeded"); }, 30s))
        << events.join(' ').toStdString() << " | " << alertTitles().toStdString();
    expectUpdated();
    EXPECT_FALSE(midUpdate(*idlePrinter()));
}

INSTANTIATE_TEST_SUITE_P(StepByFault, FaultsOnLibusb, ::testing::ValuesIn(kFaultCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace libusbtest
