/*
 * Checks that when one update file is gone from the resource folder, triggering the firmware
 * update on a simulated MV-KR5 shows one file-corruption alert naming that file, ends the program
 * through the termination handler, and sends the printer nothing. A global gtest environment
 * builds the damaged copy and points TBPRINTERS_RESOURCES at it before any test runs. The fixture
 * installs a scripted alert presenter and a termination hook for each test and removes both in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>

#include "AppWindowFixture.h"
#include "DamagedResources.h"
#include "app/PrinterActions.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/ApplicationTermination.h"
#include "sim/printer/PrinterDefaults.h"
#include "tests/common/ScriptedAlertPresenter.h"

// The program's resource folder is named here, before any test runs and so
// before the program first looks for it: the shipped files with the MV-KR5's
// 600 table missing.
namespace {

class DamagedResourcesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(_folder.isValid());
        copyResourcesDamaged(QStringLiteral(TB_SHIPPED_RESOURCES), _folder.path(),
                             QStringLiteral("MV-KR5_600_0100.cwd"), Damage::missing);
        qputenv("TBPRINTERS_RESOURCES", QFile::encodeName(_folder.path()));
    }

  private:
    // Owned by the environment, which gtest keeps until every test has run, so the copied folder
    // stays on disk for the whole run.
    QTemporaryDir _folder;
};

// Registered during static initialisation; the pointer is kept only so that the call runs.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DamagedResourcesEnvironment);

class DamagedUpdateFilesWindow : public AppWindowFixture {
  protected:
    // The hooks are reset before the fixture's own teardown, so a later test never reaches this
    // test's presenter or a handler that captures a local that no longer exists.
    void TearDown() override {
        platform::setAlertPresenter(nullptr);
        platform::setTerminationHandler(nullptr);
        AppWindowFixture::TearDown();
    }

    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
};

}  // namespace

TEST_F(DamagedUpdateFilesWindow, UpdateFirmwareNamesTheMissingFileAndSendsNothing) {
    ASSERT_EQ(platform::Bundle::main().resourcePath(),
              qEnvironmentVariable("TBPRINTERS_RESOURCES"));
    sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
    state.firmwareVersion = QStringLiteral("02.03");
    const auto simulated = sim::attachSimulatedPrinter(*bus, state);
    ASSERT_TRUE(simulated);
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    // Counted only after the probe has settled, so the comparison at the end sees just what the
    // update itself would send.
    const std::size_t framesBefore = simulated->printer->receivedFrames().size();

    bool terminated = false;
    platform::setTerminationHandler([&terminated] { terminated = true; });
    platform::setAlertPresenter(alerts);
    window().actions()->updateFirmware()->trigger();
    ASSERT_TRUE(waitFor([&] { return !alerts->alerts.empty(); }));

    const platform::AlertDescription& refusal = alerts->alerts.front();
    EXPECT_TRUE(refusal.title.startsWith("-- File corruption --"));
    EXPECT_EQ(refusal.message,
              "The update file MV-KR5_600_0100.cwd is missing or cannot be read.\n\n"
              "Contact customer support.");
    // The refusal ends the program; the handler only records this, so the test can go on to check
    // what followed.
    EXPECT_TRUE(waitFor([&] { return terminated; }));
    settle();
    EXPECT_EQ(alerts->alerts.size(), 1U);
    // Not one frame for the update: no agreement was asked, nothing was sent.
    EXPECT_EQ(simulated->printer->receivedFrames().size(), framesBefore);
    EXPECT_EQ(simulated->printer->state().firmwareVersion, "02.03");
}
