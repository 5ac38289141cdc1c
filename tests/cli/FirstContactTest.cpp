/*
 * Runs the program with each command in states where no printer can be used: none attached, a
 * simulated one without access, one of a model that is not admitted, and no USB at all. Each run
 * compares the whole of standard error and the exit status with fixed texts. The constants hold
 * the exact lines the program prints. When a command that acts on a printer finds nothing usable,
 * kNothingToActOn follows the state line. withoutUsb() makes USB initialisation fail, so only
 * simulated printers remain.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliProcess.h"
#include "cli/CommandLine.h"
#include "platform/usb/libusb/LibusbContext.h"

// What the command line says when it has nothing to show or nothing it may
// touch: one line on standard error for each state, and the exit status of
// the command (list 0, the commands that act on a printer 1).
namespace {

const char* const kNoPrinter =
    "tbprinters-cli: no printer found; connect a printer of the family by USB and switch it on\n";
// USB place 0-1 belongs to the first simulated printer; the JSON test below finds the second one
// at 0-2.
const char* const kNoAccess =
    "tbprinters-cli: the MV-KR5 at USB 0-1 may not be opened (no permission); install the udev "
    "rule 70-tbprinters.rules that comes with the program, then run \"sudo udevadm control "
    "--reload && sudo udevadm trigger\" or plug the printer in again\n";
const char* const kNotAdmitted =
    "tbprinters-cli: an MV26 is attached but not admitted; admit it with --admit MV26 (or --admit "
    "all, or the user default \"admittedModels\")\n";
// Follows a state line only when a command needed a printer and none was left usable; the list
// cases never add it.
const char* const kNothingToActOn = "tbprinters-cli: no printer found\n";

// Copies the caller's environment and sets the variable that LibusbContext names for tests, which
// makes libusb initialisation fail. The expected message names that variable.
QProcessEnvironment withoutUsb() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(
        QString::fromLatin1(platform::usb::libusb::LibusbContext::kFailInitForTestsVariable),
        QStringLiteral("1"));
    return environment;
}

}  // namespace

TEST(FirstContact, EachStateIsOneLineWithTheCommandsExitStatus) {
    struct Case {
        const char* line;
        int exitStatus;
        QString errors;  // standard error, whole
    } const cases[] = {
        {"list", kExitSuccess, kNoPrinter},
        {"info", kExitFailure, kNoPrinter},
        {"reset-counter A", kExitFailure, kNoPrinter},
        {"usb-serial on", kExitFailure, kNoPrinter},
        {"update --yes", kExitFailure, kNoPrinter},
        {"--simulate MV-KR5:no-access list", kExitSuccess, kNoAccess},
        {"--simulate MV-KR5:no-access info", kExitFailure, QString(kNoAccess) + kNothingToActOn},
        {"--simulate MV-KR5:no-access update --yes", kExitFailure,
         QString(kNoAccess) + kNothingToActOn},
        {"--simulate MV26 list", kExitSuccess, kNotAdmitted},
        {"--simulate MV26 reset-counter M", kExitFailure, QString(kNotAdmitted) + kNothingToActOn},
        // A printer to work with: the others are still named, and the command goes ahead.
        {"--simulate MV-KR5,MV26 info", kExitSuccess, kNotAdmitted},
    };
    // Standard error is compared whole, so any extra line or any missing newline fails the case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CliRun run = runCli(QString::fromLatin1(c.line));
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.errors, c.errors);
    }
}

TEST(FirstContact, WithoutUsbOneLineSaysSoAndSimulatedPrintersStillWork) {
    const QString line =
        "tbprinters-cli: USB is not available: libusb could not be initialised "
        "(TB_TEST_LIBUSB_INIT_FAILS is set); only simulated printers can be used\n";
    // Simulated printers do not need libusb, so list still finds the MV-KR5 and exits 0, with the
    // USB line alone on standard error.
    const CliRun list = runCli(QStringLiteral("--simulate MV-KR5 list"), withoutUsb());
    EXPECT_EQ(list.exitStatus, kExitSuccess);
    EXPECT_EQ(list.errors, line);
    EXPECT_TRUE(list.output.contains("\tMV-KR5\t")) << list.output.toStdString();

    // Without simulated printers, info has nothing to act on: it prints the USB line, then
    // kNothingToActOn, and fails.
    const CliRun info = runCli(QStringLiteral("info"), withoutUsb());
    EXPECT_EQ(info.exitStatus, kExitFailure);
    EXPECT_EQ(info.errors, line + kNothingToActOn);
}

TEST(FirstContact, JsonListsThePrintersThatCannotBeUsedWithTheirProblem) {
    // With nothing attached, list still writes a JSON array, an empty one, so a script parsing
    // standard output gets valid JSON; the no-printer line stays on standard error.
    const CliRun none = runCli(QStringLiteral("--json list"));
    EXPECT_EQ(none.exitStatus, kExitSuccess);
    EXPECT_EQ(none.errors, kNoPrinter);
    const auto empty = QJsonDocument::fromJson(none.output.toUtf8());
    ASSERT_TRUE(empty.isArray()) << none.output.toStdString();
    EXPECT_TRUE(empty.array().isEmpty());

    for (const char* command : {"list", "info"}) {
        SCOPED_TRACE(command);
        // The three printers come back in --simulate order: a usable MV-KR5, an MV-KR5 refused
        // access at place 0-2, and an MV26 that is not admitted. Only the first has a null
        // problem. The refused one still gets its 16-character keyUSBdevice.
        const CliRun run = runCli(
            QStringLiteral("--json --simulate MV-KR5,MV-KR5:no-access,MV26 %1").arg(command));
        EXPECT_EQ(run.exitStatus, kExitSuccess);
        const auto json = QJsonDocument::fromJson(run.output.toUtf8());
        ASSERT_TRUE(json.isArray()) << run.output.toStdString();
        const QJsonArray printers = json.array();
        ASSERT_EQ(printers.size(), 3);
        EXPECT_TRUE(printers[0].toObject().value("problem").isNull());
        EXPECT_EQ(printers[0].toObject().value("model").toString(), "MV-KR5");
        const QJsonObject refused = printers[1].toObject();
        EXPECT_EQ(refused.value("problem").toString(), "no-access");
        EXPECT_EQ(refused.value("model").toString(), "MV-KR5");
        EXPECT_EQ(refused.value("usbPlace").toString(), "0-2");
        EXPECT_EQ(refused.value("keyUSBdevice").toString().size(), 16);
        const QJsonObject notAdmitted = printers[2].toObject();
        EXPECT_EQ(notAdmitted.value("problem").toString(), "not-admitted");
        EXPECT_EQ(notAdmitted.value("model").toString(), "MV26");
    }

    // A script asking for the printers gets its array even when none can be used.
    const CliRun unusable = runCli(QStringLiteral("--json --simulate MV-KR5:no-access info"));
    // Exits 1 because nothing can be acted on, yet the array with the one problem entry is still
    // written.
    EXPECT_EQ(unusable.exitStatus, kExitFailure);
    const auto array = QJsonDocument::fromJson(unusable.output.toUtf8());
    ASSERT_TRUE(array.isArray()) << unusable.output.toStdString();
    ASSERT_EQ(array.array().size(), 1);
    EXPECT_EQ(array.array()[0].toObject().value("problem").toString(), "no-access");
}
