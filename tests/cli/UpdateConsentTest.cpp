#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <set>
#include <vector>

#include "Classes/TBUSBPrinter.h"
#include "Classes/UpdateOwnership.h"
#include "CliProcess.h"
#include "cli/CommandLine.h"
#include "cli/Session.h"
#include "cli/UpdateCommand.h"
#include "history/UpdateHistory.h"
#include "sim/printer/SimulatedPrinter.h"
#include "tests/common/FreshUpdateHistory.h"

// Consent is for one printer: `update --printer` updates the printer it
// names and no other, however that other one waits for an update, and
// every question it asks says which printer it is about. The update runs
// in this process, so the simulated printers' own record of the frames
// they received shows what reached each one.
namespace {

const QString kFirst = QStringLiteral("F7A0010500100000");
const QString kSecond = QStringLiteral("F7A0010500200000");
// The line under an alert's title that names the first printer.
const QString kNamedLine =
    QStringLiteral("\nPrinter: MV-KR5, serial number AAA1 (F7A0010500100000)\n");

// The commands that change a printer's firmware or tables.
const std::set<sim::PrinterCommand> kChanging{
    sim::PrinterCommand::flashRewrite,      sim::PrinterCommand::flashProgram,
    sim::PrinterCommand::tableClear,        sim::PrinterCommand::tableWriteColourData,
    sim::PrinterCommand::tableWriteVersion,
};

struct UpdateRun {
    int exitStatus = -1;
    QString errors;
    std::vector<std::shared_ptr<sim::SimulatedPrinter>> printers;
};

// An attempt of the printer at key, recorded as its program left it.
struct Recorded {
    const char* key;
    const char* serial;
    std::optional<int> status;  // none: the attempt succeeded
};

// Each run's printers start as a new process finds them: nothing saved of
// them, and a history of the run's own.
class UpdateConsent : public ::testing::Test {
  protected:
    void TearDown() override {
        startAfresh();
        UpdateOwnership::setCarryOn(UpdateOwnership::CarryOn::ask);
    }

    static void startAfresh() {
        for (const QString& key : {kFirst, kSecond}) {
            TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(), key);
        }
        useFreshUpdateHistory();
    }

    static std::optional<qint64> record(const Recorded& attempt) {
        const auto records = history::UpdateHistory::shared();
        history::AttemptStart start;
        start.deviceKey = QString::fromLatin1(attempt.key);
        start.model = QStringLiteral("MV-KR5");
        start.printerSerial = QString::fromLatin1(attempt.serial);
        start.firmwareBefore = QStringLiteral("02.03");
        const std::optional<qint64> id = records->begin(start);
        if (!id) {
            return id;
        }
        if (attempt.status) {
            records->setStatus(*id, *attempt.status);
        } else {
            records->finish(*id, {history::Result::succeeded, {}, QStringLiteral("02.06"), {}});
        }
        return id;
    }

    // tbprinters-cli's update with the words of line, its standard error kept.
    static UpdateRun update(const QString& line) {
        UpdateRun run;
        const ParsedCommandLine parsed =
            parseCommandLine(QStringList{"tbprinters-cli"} + line.split(' '));
        EXPECT_TRUE(parsed.invocation) << parsed.error.toStdString();
        if (!parsed.invocation) {
            return run;
        }
        applySharedOptions(*parsed.invocation);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run.exitStatus = runUpdate(*parsed.invocation, [&run](const Session& session) {
            for (const auto& simulated : session.simulatedPrinters()) {
                run.printers.push_back(simulated.printer);
            }
        });
        ::testing::internal::GetCapturedStdout();
        run.errors = QString::fromStdString(::testing::internal::GetCapturedStderr());
        return run;
    }
};

std::vector<int> changingCommands(const sim::SimulatedPrinter& printer) {
    std::vector<int> codes;
    for (const sim::ReceivedFrame& frame : printer.receivedFrames()) {
        if (frame.command && kChanging.count(*frame.command)) {
            codes.push_back(static_cast<int>(*frame.command));
        }
    }
    return codes;
}

// Every alert's heading, with its text up to its first button.
std::vector<std::pair<QString, QString>> alerts(const QString& errors) {
    std::vector<std::pair<QString, QString>> found;
    for (qsizetype at = errors.indexOf(QLatin1String("*** ")); at >= 0;
         at = errors.indexOf(QLatin1String("\n*** "), at + 1)) {
        const qsizetype start = errors.at(at) == QLatin1Char('\n') ? at + 1 : at;
        const qsizetype buttons = errors.indexOf(QLatin1String("\n  [1] "), start);
        const QString text = errors.mid(start, buttons < 0 ? -1 : buttons - start) + '\n';
        found.emplace_back(text.section(QLatin1Char('\n'), 0, 0), text);
    }
    return found;
}

}  // namespace

TEST_F(UpdateConsent, TheUpdateOfThePrinterNamedTouchesNoOtherAndSaysHowToFinishItsUpdate) {
    struct Case {
        const char* name;
        const char* other;
        // What the history holds of the other printer.
        std::optional<Recorded> recorded;
        const char* named;
        const char* advice;
    } const cases[] = {
        {"by key, the other in its update mode", "update-mode", std::nullopt, "F7A0010500100000",
         "tbprinters-cli: F7A0010500200000 (MV-KR5 -) was found in its firmware update mode "
         "and left alone; to finish its update, run `tbprinters-cli update --printer "
         "F7A0010500200000`\n"},
        {"by serial number, the other in its update mode", "update-mode", std::nullopt, "AAA1",
         "run `tbprinters-cli update --printer F7A0010500200000`\n"},
        // The history knows the serial number the printer does not say now.
        {"by serial number, the other in its update mode after an update", "update-mode",
         Recorded{"F7A0010500200000", "BBB2", std::nullopt}, "aaa1",
         "tbprinters-cli: F7A0010500200000 (MV-KR5 BBB2) was found in its firmware update mode "
         "and left alone; to finish its update, run `tbprinters-cli update --printer BBB2`\n"},
        // Its program ended while it restarted into its update mode.
        {"by key, the other left waiting for its image", "update-mode",
         Recorded{"F7A0010500200000", "BBB2", 1}, "F7A0010500100000",
         "tbprinters-cli: F7A0010500200000 (MV-KR5 BBB2) has an update that did not finish and "
         "was left alone; to finish it, run `tbprinters-cli update --printer BBB2`\n"},
        // Its program ended after the image took: its tables are still owed.
        {"by serial number, the other owed its tables", "firmware=02.06",
         Recorded{"F7A0010500200000", "BBB2", 2}, "AAA1",
         "tbprinters-cli: F7A0010500200000 (MV-KR5 BBB2) has an update that did not finish and "
         "was left alone; to finish it, run `tbprinters-cli update --printer BBB2`\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        std::optional<qint64> left;
        if (c.recorded) {
            left = record(*c.recorded);
            ASSERT_TRUE(left);
        }
        const UpdateRun run =
            update(QStringLiteral("--simulate MV-KR5:serial=AAA1:firmware=02.04:time-scale=0.01,"
                                  "MV-KR5:serial=BBB2:%1:time-scale=0.01 update --yes --printer %2")
                       .arg(QLatin1String(c.other), QLatin1String(c.named)));
        EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
        ASSERT_EQ(run.printers.size(), 2u);
        EXPECT_EQ(run.printers[0]->state().firmwareVersion, "02.06");
        EXPECT_EQ(changingCommands(*run.printers[1]), std::vector<int>())
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.advice))) << run.errors.toStdString();
        EXPECT_EQ(run.errors.count("tbprinters-cli update --printer"), 1)
            << run.errors.toStdString();
        // No alert of the other printer was shown, nor answered.
        for (const auto& [heading, text] : alerts(run.errors)) {
            EXPECT_TRUE(text.contains(kNamedLine)) << text.toStdString();
        }
        // Only the named printer's attempt was made; one left open stays as it was.
        const auto records = history::UpdateHistory::shared();
        const auto attempts = records->attempts();
        ASSERT_EQ(attempts.size(), c.recorded ? 2u : 1u);
        EXPECT_EQ(attempts.front().start.deviceKey, kFirst);
        EXPECT_TRUE(attempts.front().result == history::Result::succeeded);
        if (c.recorded && c.recorded->status) {
            const auto open = records->openAttempt(kSecond);
            ASSERT_TRUE(open);
            EXPECT_EQ(open->id, *left);
        }
    }
}

// Each question says which printer it asks about, also where the printer
// in its update mode does not say its serial number.
TEST_F(UpdateConsent, EveryQuestionNamesThePrintersModelAndSerialNumber) {
    struct Case {
        const char* name;
        const char* printer;
        std::optional<Recorded> recorded;
        // Headings of questions that must be among those shown.
        QStringList questions;
    } const cases[] = {
        {"the agreement and the final warning",
         "firmware=02.04",
         std::nullopt,
         {"*** Attention:", "*** -- Warning --"}},
        {"found in its update mode",
         "update-mode",
         Recorded{"F7A0010500100000", "AAA1", std::nullopt},
         {"*** Attention:"}},
        {"an update to carry on",
         "update-mode",
         Recorded{"F7A0010500100000", "AAA1", 1},
         {"*** An update of this printer did not finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        if (c.recorded) {
            ASSERT_TRUE(record(*c.recorded));
        }
        const UpdateRun run =
            update(QStringLiteral("--simulate MV-KR5:serial=AAA1:%1:time-scale=0.01 update --yes")
                       .arg(QLatin1String(c.printer)));
        EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
        QStringList asked;
        for (const auto& [heading, text] : alerts(run.errors)) {
            asked << heading;
            EXPECT_TRUE(text.contains(kNamedLine)) << text.toStdString();
        }
        for (const QString& question : c.questions) {
            EXPECT_TRUE(asked.contains(question)) << run.errors.toStdString();
        }
    }
}

// The printer's line is the command line's own text, in the user's language.
TEST(UpdateConsentText, ThePrinterLineIsTranslated) {
    const QTemporaryDir data;
    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const CliRun run = runCli(
        QStringLiteral("--simulate MV-KR5:serial=AAA1:time-scale=0.01 update --yes"), german);
    EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("\nDrucker: MV-KR5, Seriennummer AAA1 (F7A0010500100000)\n"))
        << run.errors.toStdString();
}
