/*
 * Checks TextAlertPresenter, which prints an alert to an output stream and reads the answer from
 * an optional input stream, and the global presenter slot behind presentAlert. Every test goes
 * through answer, which presents an alert and runs the main queue until the completion has run.
 * expectAnswers builds a fresh presenter with its own streams for each typed row, so input one row
 * leaves unread cannot answer the next. The expected texts fix the printed format: "***" before
 * the title, numbered buttons with "(default)" on one of them, "[ ]" for the check box and "->"
 * with the chosen button.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/dispatch/RunMainQueue.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/TextAlertPresenter.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Two buttons and an unchecked check box, so both the chosen button and the check box state can be
// seen in the response.
AlertDescription questionWithCheckBox() {
    AlertDescription alert;
    alert.title = QStringLiteral("Replace the queue?");
    alert.message = QStringLiteral("It was made for another printer.");
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Keep")};
    alert.checkBox = AlertCheckBox();
    alert.checkBox->title = QStringLiteral("Do not show this message again");
    return alert;
}

// Presents alert and runs the main queue until its completion has run.
std::optional<AlertResponse> answer(AlertPresenter& presenter, const AlertDescription& alert) {
    // The completion writes into this local through a reference, so answer must not return before
    // the completion has run or been given up on.
    std::optional<AlertResponse> response;
    presenter.present(alert, [&](const AlertResponse& given) { response = given; });
    // Never before present has returned.
    EXPECT_FALSE(response);
    // The completion arrives through the main queue, so the queue has to be run here; the
    // ten-second limit turns a presenter that never answers into a failure instead of a hang.
    EXPECT_TRUE(runMainQueueUntil([&] { return response.has_value(); }, 10s));
    return response;
}

// Each row: what is typed, the button and the check box's state it answers.
using TypedAnswers = std::vector<std::tuple<std::string, int, bool>>;

// Answers alert from each row's typing; check sees what was printed.
void expectAnswers(const AlertDescription& alert, const TypedAnswers& rows,
                   const std::function<void(const std::string& printed)>& check = {}) {
    for (const auto& [typed, button, checked] : rows) {
        SCOPED_TRACE(typed);
        std::ostringstream out;
        std::istringstream in(typed);
        // A new presenter per row, reading only that row's typing.
        TextAlertPresenter presenter(out, &in);
        const auto response = answer(presenter, alert);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->button, button);
        EXPECT_EQ(response->checkBoxState, checked);
        // check receives everything printed for the row, prompts included.
        if (check) {
            check(out.str());
        }
    }
}

}  // namespace

// With no input stream the answer comes at once: the first button, and the check box left as it
// was.
TEST(TextAlertPresenter, WithoutInputPrintsTheAlertAndTakesTheDefault) {
    std::ostringstream out;
    TextAlertPresenter presenter(out);
    const auto response = answer(presenter, questionWithCheckBox());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->button, kAlertFirstButtonReturn);
    EXPECT_FALSE(response->checkBoxState);
    EXPECT_EQ(out.str(),
              "*** Replace the queue?\n"
              "It was made for another printer.\n"
              "  [1] Replace (default)\n"
              "  [2] Keep\n"
              "  [ ] Do not show this message again\n"
              "-> Replace\n");
}

// An alert with no buttons gets a single OK button as [1], which is also the default.
TEST(TextAlertPresenter, AlertWithoutButtonsHasOK) {
    std::ostringstream out;
    TextAlertPresenter presenter(out);
    AlertDescription alert;
    alert.title = QStringLiteral("Done");
    const auto response = answer(presenter, alert);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->button, kAlertFirstButtonReturn);
    EXPECT_EQ(out.str(), "*** Done\n  [1] OK (default)\n-> OK\n");
}

// The front end names the printer an alert is about under its title; an
// alert about no printer, or one the front end has no line for, has none.
TEST(TextAlertPresenter, ThePrinterLineStandsUnderTheTitle) {
    // Each row holds the printer key, whether the line function names a printer, and the text the
    // output must begin with; only the first row has both a key and a named line, so only it
    // prints "Printer: KEY1".
    const std::tuple<std::optional<QString>, bool, std::string> rows[] = {
        {QStringLiteral("KEY1"), true,
         "*** Replace the queue?\nPrinter: KEY1\nIt was made for another printer.\n"},
        {std::nullopt, true, "*** Replace the queue?\nIt was made for another printer.\n"},
        {QStringLiteral("KEY1"), false,
         "*** Replace the queue?\nIt was made for another printer.\n"},
    };
    for (const auto& [key, named, shown] : rows) {
        SCOPED_TRACE(shown);
        std::ostringstream out;
        TextAlertPresenter presenter(out);
        // named is copied by an init-capture because C++17 lambdas cannot capture structured
        // bindings.
        presenter.setPrinterLine([named = named](const QString& printerKey) {
            return named ? QStringLiteral("Printer: %1").arg(printerKey) : QString();
        });
        AlertDescription alert = questionWithCheckBox();
        alert.printerKey = key;
        ASSERT_TRUE(answer(presenter, alert));
        // Only the beginning is compared; the buttons printed after the message do not matter
        // here.
        EXPECT_EQ(out.str().substr(0, shown.size()), shown);
    }
}

TEST(TextAlertPresenter, InteractiveAnswersComeFromTheInput) {
    // "2" then "y" chooses the second button and ticks the box; empty lines take the defaults; an
    // out-of-range "7" and "no" end with the first button and the box unticked; empty input acts
    // like no input.
    expectAnswers(questionWithCheckBox(), {
                                              {"2\ny\n", kAlertFirstButtonReturn + 1, true},
                                              {"\n\n", kAlertFirstButtonReturn, false},
                                              {"7\nno\n", kAlertFirstButtonReturn, false},
                                              {"", kAlertFirstButtonReturn, false},
                                          });
}

// An agreement on a terminal: Enter chooses "Continue" once it is agreed to
// and nothing before; "Quit" only when asked for by its number.
TEST(TextAlertPresenter, EnterNeverQuitsAnAgreement) {
    AlertDescription agreement;
    agreement.title = QStringLiteral("Attention:");
    agreement.buttons = {QStringLiteral("Quit"), QStringLiteral("Continue")};
    agreement.checkBox = AlertCheckBox();
    agreement.checkBox->title = QStringLiteral("I Agree");
    // Ties the check box to button index 1, "Continue", which stays unavailable until the box is
    // ticked.
    agreement.checkBox->enablesButton = 1;
    // Agreeing then pressing Enter gives Continue; Enter without agreeing dismisses the alert
    // instead of choosing Quit; typing 1 chooses Quit whether or not the box was ticked.
    expectAnswers(agreement,
                  {
                      {"y\n\n", kAlertFirstButtonReturn + 1, true},
                      {"\n\n", kAlertDismissed, false},
                      {"n\n1\n", kAlertFirstButtonReturn, false},
                      {"y\n1\n", kAlertFirstButtonReturn, true},
                  },
                  [](const std::string& printed) {
                      // In every row Continue is printed as the default.
                      EXPECT_NE(printed.find("  [2] Continue (default)\n"), std::string::npos)
                          << printed;
                  });
}

TEST(AlertPresenterSlot, WithoutAPresenterTheDefaultAnswers) {
    setAlertPresenter(nullptr);
    std::optional<AlertResponse> response;
    AlertDescription alert = questionWithCheckBox();
    // A preset ticked state proves the default answer carries the box's own state instead of
    // always false.
    alert.checkBox->state = true;
    presentAlert(alert, [&](const AlertResponse& given) { response = given; });
    ASSERT_TRUE(runMainQueueUntil([&] { return response.has_value(); }, 10s));
    EXPECT_EQ(response->button, kAlertFirstButtonReturn);
    EXPECT_TRUE(response->checkBoxState);
}

TEST(AlertPresenterSlot, InstalledPresenterShowsTheAlerts) {
    std::ostringstream out;
    setAlertPresenter(std::make_shared<TextAlertPresenter>(out));
    bool answered = false;
    presentAlert(questionWithCheckBox(), [&](const AlertResponse&) { answered = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return answered; }, 10s));
    // Empties the slot so later tests do not print into out, which is destroyed when this test
    // ends.
    setAlertPresenter(nullptr);
    EXPECT_NE(out.str().find("*** Replace the queue?"), std::string::npos);
}
