/*
 * Tests the presenter that shows an AlertDescription as a QMessageBox over a QMainWindow and
 * reports the user's answer through a callback. The fixture's answer() presents an alert, finds
 * the box by its object name and lets a lambda act as the user. It then runs the main queue until
 * the answer arrives, because the answer comes through the main queue rather than during the
 * click. Buttons answer 1000 upwards in the order given; closing without a button gives
 * kAlertDismissed. Further tests cover modality, pictures, check boxes, keys, plain-text display,
 * queuing per printer, the diagnostic-report button and withdrawing a question that no longer
 * applies.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <optional>

#include "Classes/FirmwareUpdateProgress.h"
#include "app/SheetAlertPresenter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"

using namespace std::chrono_literals;

namespace {

class SheetAlerts : public ::testing::Test {
  protected:
    // Presents the alert and answers the box that shows it, as found among the window's children.
    platform::AlertResponse answer(const platform::AlertDescription& alert,
                                   const std::function<void(QMessageBox&)>& user) {
        // The optional tells "not answered yet" apart from any answer.
        std::optional<platform::AlertResponse> response;
        presenter.present(alert, [&](const platform::AlertResponse& given) { response = given; });
        auto* shown = window.findChild<QMessageBox*>(SheetAlertPresenter::kBoxName);
        if (shown == nullptr) {
            ADD_FAILURE() << "no alert shown";
            return {};
        }
        EXPECT_TRUE(shown->isVisible());
        // The QPointer becomes null if the presenter deletes the box itself. Deleting through it
        // is then harmless.
        const QPointer<QMessageBox> box(shown);
        user(*shown);
        // The answer must not arrive during the user's action, only through the main queue
        // afterwards.
        EXPECT_FALSE(response) << "answered before the main queue ran";
        EXPECT_TRUE(platform::runMainQueueUntil([&] { return response.has_value(); }, 10s));
        // Closed; the next alert must not find this one.
        delete box.data();
        // If the wait timed out, a default response is returned so the caller's expectations still
        // run.
        return response.value_or(platform::AlertResponse{});
    }

    static void click(QMessageBox& box, int response) {
        // Buttons are found by the name buttonName gives their response number, not by their text,
        // so translated labels do not matter.
        auto* button = box.findChild<QAbstractButton*>(SheetAlertPresenter::buttonName(response));
        ASSERT_NE(button, nullptr) << response;
        button->click();
    }

    // "Continue" only while "I Agree" is ticked, beside "Quit".
    static platform::AlertDescription agreement() {
        platform::AlertDescription alert;
        alert.title = "Attention:";
        alert.buttons = {"Quit", "Continue"};
        alert.checkBox = platform::AlertCheckBox();
        alert.checkBox->title = QStringLiteral("I Agree");
        // enablesButton 1 is the index of "Continue", which answers 1001.
        alert.checkBox->enablesButton = 1;
        return alert;
    }

    QMainWindow window;
    // The presenter is declared after the window, so it is destroyed before the window that holds
    // its boxes.
    SheetAlertPresenter presenter{&window};
};

}  // namespace

TEST_F(SheetAlerts, ButtonsAnswerInTheOrderGiven) {
    platform::AlertDescription alert;
    alert.title = "Update Firmware";
    alert.buttons = {"Proceed", "Cancel", "Ignore"};
    alert.modality = platform::AlertModality::sheet;
    // 1000, 1001 and 1002 are the answers of the first, second and third buttons.
    for (const int expected : {1000, 1001, 1002}) {
        const auto response = answer(alert, [&](QMessageBox& box) {
            // A sheet is parented to the window and is modal to that window only.
            EXPECT_EQ(box.parentWidget(), &window);
            EXPECT_EQ(box.windowModality(), Qt::WindowModal);
            EXPECT_EQ(box.text(), "Update Firmware");
            EXPECT_EQ(box.buttons().size(), 3);
            click(box, expected);
        });
        EXPECT_EQ(response.button, expected);
    }
}

TEST_F(SheetAlerts, APrinterAlertShowsItsPictureAndReportsTheCheckBox) {
    platform::AlertDescription alert;
    alert.title = "Please power-cycle the selected printer now to complete the process!";
    // The icon names a printer picture, and the box's icon pixmap must not be null.
    alert.icon = "TVK_KR_Series";
    alert.checkBox = platform::AlertCheckBox();
    alert.checkBox->title = QStringLiteral("Do not show this message again");
    alert.modality = platform::AlertModality::sheet;

    const auto response = answer(alert, [&](QMessageBox& box) {
        EXPECT_FALSE(box.iconPixmap().isNull());
        auto* checkBox = box.findChild<QCheckBox*>(SheetAlertPresenter::kCheckBoxName);
        ASSERT_NE(checkBox, nullptr);
        EXPECT_FALSE(checkBox->isChecked());
        checkBox->click();
        click(box, 1000);
    });

    EXPECT_EQ(response.button, 1000);
    // checkBoxState reports that the box was ticked when the button was pressed.
    EXPECT_TRUE(response.checkBoxState);
}

TEST_F(SheetAlerts, OtherAlertsAreApplicationModalWithASingleOK) {
    platform::AlertDescription alert;
    alert.title = "The Selected Printer is Unavailable. (Busy)";

    const auto response = answer(alert, [&](QMessageBox& box) {
        // With no modality set the alert is application-modal, and with no buttons it gets a
        // single one that answers 1000.
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box.buttons().size(), 1);
        click(box, 1000);
    });

    EXPECT_EQ(response.button, 1000);
    EXPECT_FALSE(response.checkBoxState);
}

TEST_F(SheetAlerts, EscapeAnswersAsCancel) {
    platform::AlertDescription alert;
    alert.title = "Update Firmware";
    // The second button carries the localized Cancel text, and Escape presses it, giving 1001.
    alert.buttons = {"Proceed", platform::localized("Cancel")};

    const auto response = answer(alert, [](QMessageBox& box) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
    });

    EXPECT_EQ(response.button, 1001);
}

// An agreement: "Continue" can be pressed only while "I Agree" is ticked, and
// every change of the box is told.
TEST_F(SheetAlerts, ABoxCanEnableAButton) {
    platform::AlertDescription alert = agreement();
    QList<bool> told;
    // toggled is called on every change of the box, so the list records each tick and untick in
    // order.
    alert.checkBox->toggled = [&told](bool state) { told.append(state); };
    alert.modality = platform::AlertModality::sheet;

    const auto response = answer(alert, [&](QMessageBox& box) {
        auto* checkBox = box.findChild<QCheckBox*>(SheetAlertPresenter::kCheckBoxName);
        auto* proceed = box.findChild<QAbstractButton*>(SheetAlertPresenter::buttonName(1001));
        ASSERT_NE(checkBox, nullptr);
        ASSERT_NE(proceed, nullptr);
        // "Continue" starts disabled because the box starts unticked.
        EXPECT_FALSE(proceed->isEnabled());
        checkBox->click();
        EXPECT_TRUE(proceed->isEnabled());
        // Unticking disables "Continue" again. It is then ticked a third time so the answer can be
        // given.
        checkBox->click();
        EXPECT_FALSE(proceed->isEnabled());
        checkBox->click();
        click(box, 1001);
    });

    EXPECT_EQ(response.button, 1001);
    EXPECT_TRUE(response.checkBoxState);
    EXPECT_EQ(told, (QList<bool>{true, false, true}));
}

// The agreement can always be declined without ending the program: Escape
// and the close button close it with no answer, Enter presses "Continue"
// only while "I Agree" is ticked, never "Quit", and the box is reached by
// its mnemonic.
TEST_F(SheetAlerts, AnAgreementIsDeclinedWithoutAButtonAndEnterNeverQuits) {
    platform::AlertDescription alert = agreement();
    alert.modality = platform::AlertModality::sheet;
    // press sends a single key press straight to the box.
    const auto press = [](QMessageBox& box, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &down);
    };
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> user;
        int response;
    } const cases[] = {
        {"Escape", [&](QMessageBox& box) { press(box, Qt::Key_Escape); },
         platform::kAlertDismissed},
        {"the close button", [](QMessageBox& box) { box.close(); }, platform::kAlertDismissed},
        {"Enter before agreeing does nothing",
         [&](QMessageBox& box) {
             // Return before agreeing leaves the box up. It is then closed so the case can end.
             press(box, Qt::Key_Return);
             EXPECT_TRUE(box.isVisible());
             box.close();
         },
         platform::kAlertDismissed},
        {"Enter after agreeing continues",
         [&](QMessageBox& box) {
             auto* checkBox = box.findChild<QCheckBox*>(SheetAlertPresenter::kCheckBoxName);
             ASSERT_NE(checkBox, nullptr);
             EXPECT_EQ(checkBox->text(), "&I Agree");
             checkBox->click();
             press(box, Qt::Key_Return);
         },
         1001},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's name to any failure raised inside answer.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(alert, c.user).button, c.response);
    }
}

// A report of one line per printer keeps each line whole, where it fits.
// An update report carries a printer's texts: shown as they are, never as
// markup, never a link to follow.
TEST_F(SheetAlerts, TextsAreShownAsTheyAreNeverAsMarkupOrLinks) {
    platform::AlertDescription alert;
    // The title mixes markup with an escape sequence. The message adds a link, another escape
    // sequence and a real line break.
    alert.title = "Firmware update was <b>successful</b>!\x1b[2K";
    alert.message =
        "Firmware version updated from <a href=\"https://example.invalid/\">02.04</a> to "
        "02.06\x1b]0;t\x07\nColour tables: <i>ok</i>";
    answer(alert, [&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        // The raw string shows the escape byte appears written out as text, while the tags stay as
        // text.
        EXPECT_EQ(box.text(), R"(Firmware update was <b>successful</b>!\x1b[2K)");
        EXPECT_EQ(box.informativeText(),
                  "Firmware version updated from <a href=\"https://example.invalid/\">02.04</a> "
                  "to 02.06\\x1b]0;t\\x07\nColour tables: <i>ok</i>");
        const auto labels = box.findChildren<QLabel*>();
        ASSERT_GE(labels.size(), 2);
        // Every label in the box, not only the two texts, must be plain and unable to open or
        // follow links.
        for (const QLabel* label : labels) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            EXPECT_FALSE(label->openExternalLinks()) << label->objectName().toStdString();
            EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse)
                << label->objectName().toStdString();
        }
        click(box, platform::kAlertFirstButtonReturn);
    });
}

TEST_F(SheetAlerts, ATitleOrMessageOfSeveralLinesIsShownLineByLine) {
    platform::AlertDescription alert;
    // As the final warning before an update is titled.
    alert.title = "-- Warning --\n\nAll printers were updated";
    alert.message =
        "MV-KR5 TKR500001: 02.03 to 02.06, Updated\nMV-KR5 TKR500002: 02.03 to 02.06, Updated";
    answer(alert, [&](QMessageBox& box) {
        // adjustSize lays out the box, so the label's width is final before it is measured.
        box.adjustSize();
        // qt_msgbox_informativelabel is the object name QMessageBox gives its informative-text
        // label.
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(box.text(), alert.title) << "its line breaks stay breaks";
        const QFontMetrics metrics(label->font());
        for (const QString& line : alert.message.split('\n')) {
            // Each line must fit within the label's width, so none of them wraps.
            EXPECT_GE(label->width(), metrics.horizontalAdvance(line)) << line.toStdString();
        }
        click(box, platform::kAlertFirstButtonReturn);
    });
}

// A failed update's report offers the diagnostic report of its printer, whether
// the failure is announced before the report is shown or after; other alerts do not.
TEST_F(SheetAlerts, AFailedUpdatesReportOffersToSaveTheDiagnosticReport) {
    // This printer key is the one the save callback must receive.
    const QString key = QStringLiteral("F7A0010514100000");
    std::optional<QString> saved;
    presenter.setSaveDiagnosticReport([&](const QString& printerKey) { saved = printerKey; });
    platform::AlertDescription report;
    report.title = "There was a problem with the firmware update!";
    report.modality = platform::AlertModality::sheet;
    report.printerKey = key;
    // Posts a failed-update event for the key, then queues a marker on the main queue and runs it.
    // Everything queued on the main queue before the marker has therefore run before this returns.
    const auto announceFailure = [&] {
        FirmwareUpdateProgress::post(key, FirmwareUpdateProgress::Event::failed, "failed");
        bool delivered = false;
        platform::DispatchQueue::main()->async([&delivered] { delivered = true; });
        ASSERT_TRUE(platform::runMainQueueUntil([&delivered] { return delivered; }, 10s));
    };
    struct Case {
        const char* name;
        bool announcedFirst;
        QStringList buttons;
        bool offered;
    } const cases[] = {
        {"announced, then shown", true, {}, true},
        {"shown, then announced", false, {}, true},
        {"a question about the printer", true, {"Proceed", "Cancel"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved.reset();
        report.buttons = c.buttons;
        if (c.announcedFirst) {
            announceFailure();
        }
        const auto response = answer(report, [&](QMessageBox& box) {
            if (!c.announcedFirst) {
                announceFailure();
            }
            auto* button =
                box.findChild<QAbstractButton*>(SheetAlertPresenter::kSaveReportButtonName);
            ASSERT_EQ(button != nullptr, c.offered);
            // Without a save button, the alert is answered with its first button.
            if (button == nullptr) {
                click(box, 1000);
                return;
            }
            EXPECT_EQ(button->text(), "Save Diagnostic Report…");
            // Pressing the save button hands the printer key to the callback and answers 1000.
            button->click();
        });
        EXPECT_EQ(response.button, 1000);
        EXPECT_EQ(saved, c.offered ? std::optional(key) : std::nullopt);
    }
}

// A printer's alerts come one at a time, in the order they arose, each titled
// with the printer; another printer's alert is not held back by them.
TEST_F(SheetAlerts, APrintersAlertsComeInTheOrderTheyAroseTitledWithThePrinter) {
    // Only KEY-1 has a name. Any other key leaves the application's name as the box's title.
    presenter.setPrinterName([](const QString& key) {
        return key == "KEY-1" ? QStringLiteral("MV-KR5 TKR500104") : QString();
    });
    const auto alertAbout = [](const char* key, const char* title) {
        platform::AlertDescription alert;
        alert.title = title;
        alert.printerKey = key;
        alert.modality = platform::AlertModality::sheet;
        return alert;
    };
    QStringList answered;
    // All three alerts are presented before any is answered.
    for (const auto& [key, title] : {std::pair{"KEY-1", "first"}, std::pair{"KEY-1", "second"},
                                     std::pair{"KEY-2", "other printer"}}) {
        presenter.present(alertAbout(key, title),
                          [&answered, title = QString(title)](const platform::AlertResponse&) {
                              answered.append(title);
                          });
    }
    const auto shownTitles = [&] {
        QStringList titles;
        for (const QMessageBox* box :
             window.findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName)) {
            if (box->isVisible()) {
                titles.append(box->text());
            }
        }
        titles.sort();
        return titles;
    };
    // KEY-1's second alert waits behind its first, while KEY-2's is shown beside it.
    EXPECT_EQ(shownTitles(), (QStringList{"first", "other printer"}));
    const auto* first = window.findChild<QMessageBox*>(SheetAlertPresenter::kBoxName);
    ASSERT_NE(first, nullptr);
    for (const QMessageBox* box :
         window.findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName)) {
        EXPECT_EQ(box->windowTitle(), box->text() == "first" ? "MV-KR5 TKR500104"
                                                             : QCoreApplication::applicationName());
    }

    // Answering "first" lets the presenter show "second".
    for (QMessageBox* box : window.findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName)) {
        if (box->text() == "first") {
            click(*box, platform::kAlertFirstButtonReturn);
        }
    }
    ASSERT_TRUE(platform::runMainQueueUntil(
        [&] {
            return shownTitles() == QStringList{"other printer", "second"};
        },
        10s));
    // Only "first" has been answered; the other two are still shown.
    EXPECT_EQ(answered, QStringList{"first"});
}

// A question whose reason went away while it was shown (the printer's
// update ended under the quit question) is taken away, answered as
// dismissed, rather than left up saying what is no longer so.
TEST_F(SheetAlerts, AQuestionIsWithdrawnOnceItNoLongerApplies) {
    platform::AlertDescription alert;
    alert.title = "A printer is being updated";
    alert.buttons = {"Cancel", "Quit Anyway"};
    bool updating = true;
    int asked = 0;
    // Counts each time the presenter asks, and reports the current flag.
    alert.stillApplies = [&] {
        ++asked;
        return updating;
    };
    std::optional<platform::AlertResponse> response;
    presenter.present(alert, [&](const platform::AlertResponse& given) { response = given; });
    const auto visible = [this] {
        const auto boxes = window.findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName);
        return std::any_of(boxes.begin(), boxes.end(), [](const QMessageBox* box) {
            return box != nullptr && box->isVisible();
        });
    };
    // Asked twice and still true: the question stays.
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return asked >= 2; }, 10s));
    EXPECT_FALSE(response) << "withdrawn while it still applied";
    EXPECT_TRUE(visible());

    // Once stillApplies returns false, the presenter takes the box away and answers it as
    // dismissed.
    updating = false;
    ASSERT_TRUE(platform::runMainQueueUntil([&] { return response.has_value(); }, 10s));
    EXPECT_EQ(response->button, platform::kAlertDismissed);
    EXPECT_FALSE(visible());
    // Deletes any boxes still parented to the window.
    qDeleteAll(window.findChildren<QMessageBox*>(SheetAlertPresenter::kBoxName));
}
