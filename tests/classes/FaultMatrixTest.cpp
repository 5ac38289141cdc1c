#include <gtest/gtest.h>

#include <atomic>

#include "WholeUpdateFixture.h"

// Every step of the probe and of the update crossed with the faults the
// simulated printer offers. Whatever the fault: nothing crashes, no success
// is reported unless the printer reads back the new firmware, and the
// printer is left so that, once the fault is gone, the update completes, by
// itself or after the user was told what to do. The fixture's tear-down
// checks that no printer queue is left.
namespace {

using sim::PrinterCommand;

enum class Fault {
    noReply,
    // No reply to the step's command, however often it is asked.
    noReplyEver,
    lateReply,
    garbageReply,
    // The printer refuses the step's command and halts its reply endpoint
    // until the host clears it.
    stall,
    // Every reply, from the first on, as one transfer.
    repliesInOnePacket,
    // The printer leaves the bus the moment the step's frame arrives.
    unplug,
    // Another application holds the printer when the user starts.
    claimedByAnother,
    // Another application claims the printer the moment it is back from the
    // step's restart, and refuses to let go until it is done.
    claimedOnReturn,
    noReturn,
    anotherLocation,
    slowRestart,
    powerLoss,
    imageRefused,
    staysInUpdateMode,
    firmwareUnchanged,
};

// What takes the fault away once it has shown.
enum class Fix { nothing, plugBack, powerCycle, release };

enum class Outcome {
    // The user never sees the fault: the update succeeds at once.
    succeeds,
    // No success while the fault lasts; fixed, the update goes on by itself.
    resumesOnFix,
    // The user is told what to do; fixed, the update goes on by itself.
    toldThenResumes,
    // The user is told; fixed, the update the user starts again succeeds.
    toldStartAgain,
};

struct MatrixCase {
    const char* name;
    // Armed before discovery, else as the user starts the update.
    bool duringProbe;
    ConversationStep step;
    Fault fault;
    Outcome outcome;
    // The alert that told the user, for the outcomes that tell.
    const char* told;
    Fix fix;
    // Only the MV-KR5's way from below 2.05 runs the intermediate firmware.
    const char* startFirmware = "02.05";
};

void PrintTo(const MatrixCase& matrixCase, std::ostream* out) {
    *out << matrixCase.name;
}

constexpr ConversationStep at(PrinterCommand command, int occurrence = 1) {
    return {command, occurrence, std::nullopt};
}
constexpr ConversationStep after(PrinterCommand anchor, PrinterCommand command,
                                 int occurrence = 1) {
    return {command, occurrence, anchor};
}

const char* const kNotBack = "The printer has not come back";
const char* const kNotOpened = "The printer could not be opened";
const char* const kProblem = "There was a problem with the firmware update!";
const char* const kNotInUpdateMode = "The printer did not enter its firmware update mode";
const char* const kUnread = "The printer's firmware version could not be read";
const char* const kElsewhere = "The printer came back at another USB port";

const QString kRefusedOpen =
    QStringLiteral("Another app has the printer USB interface open for exclusive access.\n");

using P = PrinterCommand;
using O = Outcome;
using F = Fault;

const MatrixCase kCases[] = {
    // The information probe at discovery.
    {"ProbeStatusNoReply", true, at(P::status), F::noReply, O::succeeds, nullptr, Fix::nothing},
    {"ProbeStatusLate", true, at(P::status), F::lateReply, O::succeeds, nullptr, Fix::nothing},
    {"ProbeStatusGarbage", true, at(P::status), F::garbageReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeStatusUnplug", true, at(P::status), F::unplug, O::succeeds, nullptr, Fix::plugBack},
    {"ProbeFirmwareNoReply", true, at(P::infoFirmwareVersion), F::noReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeFirmwareGarbage", true, at(P::infoFirmwareVersion), F::garbageReply, O::succeeds,
     nullptr, Fix::nothing},
    {"ProbeFirmwareUnplug", true, at(P::infoFirmwareVersion), F::unplug, O::succeeds, nullptr,
     Fix::plugBack},
    {"ProbeCounterGarbage", true, at(P::readLifetimeCounter), F::garbageReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeTableVersionNoReply", true, at(P::tableReadVersion), F::noReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeTableChecksumGarbage", true, at(P::readTableChecksum), F::garbageReply, O::succeeds,
     nullptr, Fix::nothing},
    {"ProbeSerialNumberLate", true, at(P::infoSerialNumber), F::lateReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeStatusStall", true, at(P::status), F::stall, O::succeeds, nullptr, Fix::nothing},
    {"ProbeFirmwareStall", true, at(P::infoFirmwareVersion), F::stall, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeSerialNumberStall", true, at(P::infoSerialNumber), F::stall, O::succeeds, nullptr,
     Fix::nothing},
    {"ProbeSerialNumberUnplug", true, at(P::infoSerialNumber), F::unplug, O::succeeds, nullptr,
     Fix::plugBack},
    {"EveryReplyInOnePacket", true, at(P::status), F::repliesInOnePacket, O::succeeds, nullptr,
     Fix::nothing},

    // Step 2: the readiness check.
    {"ReadinessClaimedByAnother", false, at(P::status), F::claimedByAnother, O::succeeds, nullptr,
     Fix::release},
    {"ReadinessStatusNoReply", false, at(P::status), F::noReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ReadinessStatusLate", false, at(P::status), F::lateReply, O::succeeds, nullptr, Fix::nothing},
    {"ReadinessStatusGarbage", false, at(P::status), F::garbageReply, O::succeeds, nullptr,
     Fix::nothing},
    {"ReadinessStatusStall", false, at(P::status), F::stall, O::succeeds, nullptr, Fix::nothing},
    {"ReadinessStatusUnplug", false, at(P::status), F::unplug, O::toldStartAgain, nullptr,
     Fix::plugBack},

    // Step 4: code 40, the restart into update mode.
    {"RewriteUnplug", false, at(P::flashRewrite), F::unplug, O::toldStartAgain, kNotBack,
     Fix::plugBack},
    {"RewriteNoReturn", false, at(P::flashRewrite), F::noReturn, O::toldThenResumes, kNotBack,
     Fix::powerCycle},
    {"RewriteSlowRestart", false, at(P::flashRewrite), F::slowRestart, O::toldThenResumes, kNotBack,
     Fix::nothing},
    {"RewriteAnotherLocation", false, at(P::flashRewrite), F::anotherLocation, O::toldStartAgain,
     kElsewhere, Fix::nothing},
    {"RewriteClaimedOnReturn", false, at(P::flashRewrite), F::claimedOnReturn, O::resumesOnFix,
     nullptr, Fix::release},
    {"UpdateModeFirmwareNoReply", false, after(P::flashRewrite, P::infoFirmwareVersion), F::noReply,
     O::succeeds, nullptr, Fix::nothing},
    {"UpdateModeFirmwareStall", false, after(P::flashRewrite, P::infoFirmwareVersion), F::stall,
     O::succeeds, nullptr, Fix::nothing},
    {"UpdateModeFirmwareUnplug", false, after(P::flashRewrite, P::infoFirmwareVersion), F::unplug,
     O::resumesOnFix, nullptr, Fix::plugBack},
    {"UpdateModeStatusGarbage", false, after(P::flashRewrite, P::status), F::garbageReply,
     O::toldStartAgain, kNotInUpdateMode, Fix::nothing},
    {"UpdateModeStatusUnplug", false, after(P::flashRewrite, P::status), F::unplug, O::resumesOnFix,
     nullptr, Fix::plugBack},

    // Step 5: code 41, the image and the restart with the new firmware.
    {"ProgramUnplug", false, at(P::flashProgram), F::unplug, O::toldThenResumes, kNotBack,
     Fix::plugBack},
    {"ProgramPowerLoss", false, at(P::flashProgram), F::powerLoss, O::toldThenResumes, kProblem,
     Fix::powerCycle},
    {"ProgramImageRefused", false, at(P::flashProgram), F::imageRefused, O::toldThenResumes,
     kProblem, Fix::powerCycle},
    {"ProgramStaysInUpdateMode", false, at(P::flashProgram), F::staysInUpdateMode,
     O::toldThenResumes, kProblem, Fix::powerCycle},
    {"ProgramFirmwareUnchanged", false, at(P::flashProgram), F::firmwareUnchanged,
     O::toldStartAgain, kProblem, Fix::nothing},
    {"ProgramNoReturn", false, at(P::flashProgram), F::noReturn, O::toldThenResumes, kNotBack,
     Fix::powerCycle},
    {"ProgramSlowRestart", false, at(P::flashProgram), F::slowRestart, O::toldThenResumes, kNotBack,
     Fix::nothing},
    {"ProgramAnotherLocation", false, at(P::flashProgram), F::anotherLocation, O::toldStartAgain,
     kElsewhere, Fix::nothing},
    {"ProgramClaimedOnReturn", false, at(P::flashProgram), F::claimedOnReturn, O::resumesOnFix,
     nullptr, Fix::release},
    // One unanswered firmware query is asked again; only a printer that
    // never answers within the restart limit is power-cycled.
    {"ReturnFirmwareNoReply", false, after(P::flashProgram, P::infoFirmwareVersion), F::noReply,
     O::succeeds, nullptr, Fix::nothing},
    {"ReturnFirmwareNeverAnswers", false, after(P::flashProgram, P::infoFirmwareVersion),
     F::noReplyEver, O::toldThenResumes, kUnread, Fix::powerCycle},
    {"ReturnFirmwareStall", false, after(P::flashProgram, P::infoFirmwareVersion), F::stall,
     O::succeeds, nullptr, Fix::nothing},
    {"ReturnFirmwareGarbage", false, after(P::flashProgram, P::infoFirmwareVersion),
     F::garbageReply, O::toldStartAgain, kProblem, Fix::nothing},
    {"ReturnFirmwareUnplug", false, after(P::flashProgram, P::infoFirmwareVersion), F::unplug,
     O::toldThenResumes, kNotBack, Fix::plugBack},
    {"ReturnStatusGarbage", false, after(P::flashProgram, P::status), F::garbageReply, O::succeeds,
     nullptr, Fix::nothing},

    // The MV-KR5's intermediate restart, from 02.03.
    {"IntermediateNoReturn", false, after(P::flashProgram, P::infoFirmwareVersion), F::noReturn,
     O::toldThenResumes, kNotBack, Fix::powerCycle, "02.03"},
    {"IntermediateAnotherLocation", false, after(P::flashProgram, P::infoFirmwareVersion),
     F::anotherLocation, O::toldStartAgain, kElsewhere, Fix::nothing, "02.03"},
    {"IntermediateUnplug", false, after(P::flashProgram, P::infoFirmwareVersion), F::unplug,
     O::toldThenResumes, kNotBack, Fix::plugBack, "02.03"},

    // Step 6: the colour tables on the new firmware.
    {"TablesReadyStatusGarbage", false, after(P::flashProgram, P::status, 2), F::garbageReply,
     O::succeeds, nullptr, Fix::nothing},
    {"TablesClearUnplug", false, at(P::tableClear), F::unplug, O::toldThenResumes, kProblem,
     Fix::plugBack},
    {"TablesVersionGarbage", false, after(P::tableClear, P::tableReadVersion), F::garbageReply,
     O::succeeds, nullptr, Fix::nothing},
    {"TablesVersionStall", false, after(P::tableClear, P::tableReadVersion), F::stall, O::succeeds,
     nullptr, Fix::nothing},
    {"TablesVersionNoReply", false, after(P::tableClear, P::tableReadVersion), F::noReply,
     O::succeeds, nullptr, Fix::nothing},
    {"TablesDataUnplug", false, at(P::tableWriteColourData, 2), F::unplug, O::toldThenResumes,
     kProblem, Fix::plugBack},
};

class FaultMatrix : public WholeUpdateFixture, public ::testing::WithParamInterface<MatrixCase> {
  protected:
    void SetUp() override {
        WholeUpdateFixture::SetUp();
        // Short limits, so the rows whose printer does not come back tell
        // soon; yet far above the printer's restarts and the intermediate
        // image's run, which a busy host needs its time to see through.
        for (const char* limit :
             {"firmwareUpdateRestartLimitSeconds", "firmwareUpdateProgrammingLimitSeconds"}) {
            platform::UserDefaults::standard().setObject(2.5, QString::fromLatin1(limit));
        }
        alerts->answerer = [this](const platform::AlertDescription& alert) {
            return answer(alert);
        };
        successChecked = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {}, [this](const platform::Notification& note) {
                if (note.userInfo.value(FirmwareUpdateProgress::kEvent).toString() == "succeeded") {
                    const sim::PrinterState state = simulated->printer->state();
                    successesReadBack.append(state.firmwareVersion +
                                             (state.updateMode ? " update mode" : ""));
                }
            });
    }

    // As a user would: agree, confirm, update a printer found in update
    // mode, and proceed once the other application is done with it.
    std::optional<platform::AlertResponse> answer(const platform::AlertDescription& alert) {
        if (alert.checkBox) {
            return kAgreeAndContinue;
        }
        if (alert.title == kFinalWarning || alert.title == "Attention:") {
            return kSecondButton;
        }
        if (alert.title == "Printer Busy") {
            simulated->device->anotherApplicationReleases();
        }
        // Proceed, but not for ever.
        if (alert.buttons.contains("Proceed") && ++proceeded > 3) {
            return kSecondButton;
        }
        return kFirstButton;
    }

    void arm(const MatrixCase& row) {
        faults->arm(row.step,
                    [this, row](sim::SimulatedPrinter& printer) { inject(row, printer); });
    }

    void inject(const MatrixCase& row, sim::SimulatedPrinter& printer) {
        const auto replyFault = [&](sim::ReplyFault fault) {
            printer.setFault(row.step.command, fault, sim::SimulatedPrinter::FaultRepeat::once);
        };
        printer.changeState([&](sim::PrinterState& state) {
            sim::UpdateFaults& update = state.update.faults;
            switch (row.fault) {
                case F::repliesInOnePacket:
                    update.replyInOneTransfer = true;
                    break;
                case F::unplug:
                    update.unplugOn = row.step.command;
                    break;
                case F::stall:
                    update.stallOn = row.step.command;
                    break;
                case F::noReturn:
                    update.noReturn = true;
                    break;
                case F::anotherLocation:
                    update.anotherLocation = true;
                    break;
                case F::slowRestart:
                    // Six seconds at the printer's time scale: well past the limit.
                    update.slowRestart = std::chrono::seconds(600);
                    break;
                case F::powerLoss:
                    update.powerLoss = true;
                    break;
                case F::imageRefused:
                    update.imageRefused = true;
                    break;
                case F::staysInUpdateMode:
                    update.staysInUpdateMode = true;
                    break;
                case F::firmwareUnchanged:
                    update.firmwareUnchanged = true;
                    break;
                default:
                    break;
            }
        });
        switch (row.fault) {
            case F::noReply:
                replyFault(sim::ReplyFault::noReply);
                break;
            case F::noReplyEver:
                printer.setFault(row.step.command, sim::ReplyFault::noReply,
                                 sim::SimulatedPrinter::FaultRepeat::always);
                break;
            case F::lateReply:
                replyFault(sim::ReplyFault::timeOut);
                break;
            case F::garbageReply:
                replyFault(sim::ReplyFault::garbage);
                break;
            case F::claimedOnReturn:
                claimOnReturn = true;
                break;
            default:
                break;
        }
    }

    // The fault taken away: nothing of it is left in the printer.
    void fix(const MatrixCase& row) {
        simulated->printer->clearFaults();
        simulated->printer->changeState(
            [](sim::PrinterState& state) { state.update.faults = sim::UpdateFaults{}; });
        switch (row.fix) {
            case Fix::plugBack:
                // The fault fires as the command arrives; the printer leaves
                // a moment later, and a plug before that would change nothing.
                EXPECT_TRUE(waitFor([this] { return !simulated->device->isAttached(); }));
                simulated->device->plugBack();
                break;
            case Fix::powerCycle:
                simulated->device->powerCycle();
                break;
            case Fix::release:
                simulated->device->anotherApplicationReleases();
                break;
            case Fix::nothing:
                break;
        }
    }

    // Status 1 or 2 stored: the printer is between its restarts.
    static bool midUpdate(TBUSBPrinterTVK& printer) {
        const QVariant status = printer.deviceInfoDict()->objectForKey(FirmwareUpdateStatus::kKey);
        return status.isValid() &&
               status.toInt() != FirmwareUpdateStatus::firmwareStatusTablesWritten;
    }

    // The listed printer, its probe done, not in an update and with no
    // update under way stored: what the user sees before starting one.
    std::shared_ptr<TBUSBPrinterTVK> idlePrinter() {
        std::shared_ptr<TBUSBPrinterTVK> printer;
        const bool idle = platform::runMainQueueUntil(
            [&] {
                const auto printers = controller->printers();
                printer = printers.size() == 1
                              ? std::dynamic_pointer_cast<TBUSBPrinterTVK>(printers.front())
                              : nullptr;
                return printer &&
                       printer->deviceObject() == simulated->device->interfaceService() &&
                       printer->firmwareVersion() && printer->printerSerialNumber() &&
                       !printer->inFirmwareUpdate() && !controller->attachInProgress() &&
                       !midUpdate(*printer);
            },
            20s);
        if (!idle) {
            return nullptr;
        }
        // What the attach still has queued runs before the user acts.
        drain(*printer);
        settleMessages(*printer);
        return printer;
    }

    bool waitForSuccess() {
        return platform::runMainQueueUntil([this] { return events.contains("succeeded"); }, 20s);
    }

    // After the fault: an ending, or a printer that left or cannot be reached.
    bool faultShown(const MatrixCase& row) {
        return platform::runMainQueueUntil(
            [&] {
                if (!faults->fired()) {
                    return false;
                }
                if (row.fault == F::claimedOnReturn) {
                    return simulated->device->anotherApplicationHolds() &&
                           log.contains(kRefusedOpen);
                }
                if (row.outcome == Outcome::resumesOnFix) {
                    return !simulated->device->isAttached();
                }
                // What the user is told may follow the ending: the printer
                // back at another port ends the update before saying so. An
                // update that waits for the printer's return has no ending yet.
                return (ended() || events.contains("waiting")) &&
                       (row.told == nullptr ||
                        alertTitles().contains(QString::fromLatin1(row.told)));
            },
            20s);
    }

    platform::Subscription successChecked;
    // The firmware the printer ran whenever success was reported.
    QStringList successesReadBack;
    std::atomic<bool> claimOnReturn = false;
    int proceeded = 0;
    platform::Subscription claims;
};

TEST_P(FaultMatrix, LeavesThePrinterUpdatableAndNeverReportsAFalseSuccess) {
    const MatrixCase& row = GetParam();
    beforeDiscovery = [&] {
        // Ahead of discovery's subscription, so the other application has
        // the printer before the attach asks for it.
        claims = bus->addInterfaceMatchedNotification(
                        {7, 1},
                        [this](const std::vector<platform::usb::Service>&) {
                            if (claimOnReturn.exchange(false)) {
                                simulated->device->anotherApplicationOpens(
                                    sim::SimulatedDevice::SeizeAnswer::refuse);
                            }
                        })
                     .subscription;
        if (row.duringProbe) {
            arm(row);
        }
    };
    discoverKR5([&](sim::PrinterState& state) { state.firmwareVersion = row.startFirmware; });

    if (row.duringProbe) {
        ASSERT_TRUE(waitFor([&] { return faults->fired(); }));
        fix(row);
    }
    auto printer = idlePrinter();
    ASSERT_TRUE(printer) << alertTitles().join('|').toStdString();
    if (!row.duringProbe) {
        arm(row);
        if (row.fault == F::claimedByAnother) {
            simulated->device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse);
        }
    }
    printer->updateFirmware();

    if (row.outcome != Outcome::succeeds) {
        ASSERT_TRUE(faultShown(row)) << events.join(' ').toStdString();
        EXPECT_FALSE(events.contains("succeeded")) << alertTitles().join('|').toStdString();
        if (row.told) {
            EXPECT_TRUE(alertTitles().contains(QString::fromLatin1(row.told)))
                << alertTitles().join('|').toStdString();
        }
        fix(row);
        if (row.outcome == Outcome::toldStartAgain) {
            printer = idlePrinter();
            ASSERT_TRUE(printer) << events.join(' ').toStdString();
            printer->updateFirmware();
        }
    }
    ASSERT_TRUE(waitForSuccess()) << events.join(' ').toStdString() << " | "
                                  << alertTitles().join('|').toStdString();
    if (!row.duringProbe) {
        EXPECT_TRUE(faults->fired());
    }

    // Success only ever with the new firmware read back, and the update over.
    EXPECT_EQ(successesReadBack, QStringList{"02.06"});
    const sim::PrinterState state = simulated->printer->state();
    EXPECT_EQ(state.tablesWritten, (QStringList{"MV-KR5_300_0201.CWD", "MV-KR5_600_0100.CWD"}));
    EXPECT_TRUE(idlePrinter()) << events.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(StepByFault, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
