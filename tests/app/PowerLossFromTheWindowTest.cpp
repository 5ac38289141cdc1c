#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QVariant>
#include <algorithm>

#include "AppWindowFixture.h"
#include "Screenshots.h"
#include "app/PrinterActions.h"
#include "app/SheetAlertPresenter.h"
#include "platform/foundation/Bundle.h"
#include "sim/printer/PrinterDefaults.h"

// A power loss while the printer programs its new firmware, as the user of
// the window meets it: every dialog names the printer and comes in the order
// it arose, the report before the offer to send the firmware again, and
// ignoring that offer leaves the update's result standing, with the advice
// to power-cycle the printer last.
namespace {

struct SeenAlert {
    QString windowTitle;
    QString title;
    QString message;
};

// Texts in the user's language, so the pictures can be taken in each.
QString localized(const char* english) {
    return platform::localized(QString::fromUtf8(english));
}

// The offer to send the firmware again to a printer found in its update mode
// (the model's warning before an update has the same title).
bool isOffer(const SeenAlert& alert) {
    return alert.title == localized("Attention:") &&
           alert.message == localized(
                                "The printer is still in its firmware update mode after "
                                "this update. Would you like to send it the firmware "
                                "again?");
}

class PowerLossFromTheWindow : public AppWindowFixture {
  protected:
    // Answers each box the window shows, as a user agreeing to the update
    // and ignoring the printer found in its update mode; true once none is left.
    bool answerShownBoxes() {
        bool shown = false;
        for (QMessageBox* box :
             window().findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName)) {
            if (!box->isVisible() || box->property(kAnswered).toBool()) {
                continue;
            }
            shown = true;
            box->setProperty(kAnswered, true);
            seen.push_back({box->windowTitle(), box->text(), box->informativeText()});
            saveScreenshot(*box, QStringLiteral("power-loss-%1.png").arg(seen.size()));
            int button = platform::kAlertFirstButtonReturn;
            if (auto* agreement = box->checkBox()) {
                agreement->click();
                button = platform::kAlertFirstButtonReturn + 1;
            } else if (box->text() == localized("-- Warning --\n\nAre you certain you want to "
                                                "update the firmware?")) {
                button = platform::kAlertFirstButtonReturn + 1;
            }
            auto* pressed =
                box->findChild<QAbstractButton*>(SheetAlertPresenter::buttonName(button));
            EXPECT_NE(pressed, nullptr) << box->text().toStdString();
            if (pressed != nullptr) {
                pressed->click();
            }
        }
        return !shown;
    }

    static constexpr const char* kAnswered = "answeredByTheTest";
    std::vector<SeenAlert> seen;
};

}  // namespace

TEST_F(PowerLossFromTheWindow, TheReportComesFirstNamesThePrinterAndItsResultStands) {
    sim::PrinterState state = *sim::defaultPrinterState(QStringLiteral("MV-KR5"));
    state.firmwareVersion = QStringLiteral("02.03");
    state.update.timings.timeScale = 0.1;
    state.update.faults.powerLoss = true;
    ASSERT_TRUE(sim::attachSimulatedPrinter(*bus, state));
    launch();
    ASSERT_TRUE(waitFor(
        [&] { return rows() == 1 && shown(0, PrintersTableModel::firmwareVersion) == "02.03"; }));
    settle();
    const QString printerName = model().nameOf(model().keyAt(0));
    window().show();
    window().actions()->updateFirmware()->trigger();

    // Ignoring the offer leaves the printer in its update mode: the last word
    // is how to get it out.
    const QString powerCycle = localized("Please power-cycle this printer");
    const auto toldToPowerCycle = [&] {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const SeenAlert& alert) { return alert.title == powerCycle; });
    };
    ASSERT_TRUE(
        platform::runMainQueueUntil([&] { return answerShownBoxes() && toldToPowerCycle(); }, 20s));
    settle();
    ASSERT_TRUE(answerShownBoxes()) << "no dialog after the advice";

    QStringList titles;
    for (const SeenAlert& alert : seen) {
        titles.append(alert.title);
        EXPECT_EQ(alert.windowTitle, printerName) << alert.title.toStdString();
    }
    const qsizetype report =
        titles.indexOf(localized("There was a problem with the firmware update!"));
    // Offered as what follows this update, not as an unexpected find.
    const auto offer = std::find_if(seen.begin(), seen.end(), isOffer) - seen.begin();
    ASSERT_LT(offer, std::ssize(seen)) << titles.join(" | ").toStdString();
    ASSERT_GE(report, 0) << titles.join(" | ").toStdString();
    EXPECT_LT(report, offer) << titles.join(" | ").toStdString();
    EXPECT_LT(offer, titles.indexOf(powerCycle)) << titles.join(" | ").toStdString();
    EXPECT_TRUE(seen[static_cast<std::size_t>(report)].message.endsWith(
        QLatin1Char('\n') +
        localized("The printer is back with firmware %1, not the new one").arg("02.03") +
        QLatin1Char('.')))
        << "the report says what the printer did";
    EXPECT_EQ(shown(0, PrintersTableModel::updateProgress), localized("Failed"));
}
