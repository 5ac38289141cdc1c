/*
 * Prints an alert to a stream as a heading, an optional printer line, the message, numbered
 * buttons and the check box. It then takes a response from the installed answerer or reads one
 * from the input stream, echoes the chosen button, and posts the completion to the main queue
 * after the answer's delay. The same default button is used for display and for asking. Hooks
 * before and after each alert let the front end prepare the terminal and tidy it afterwards.
 */
#include "platform/ui/TextAlertPresenter.h"

#include <istream>
#include <ostream>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"
#include "support/WordWrap.h"

namespace platform {

TextAlertPresenter::TextAlertPresenter(std::ostream& out, std::istream* in) : _out(out), _in(in) {}

void TextAlertPresenter::present(const AlertDescription& alert, AlertCompletion completion) {
    // An alert with no buttons gets a single localized OK, so there is always a button 0 to print
    // and to default to.
    const QStringList buttons =
        alert.buttons.isEmpty() ? QStringList{localized(QStringLiteral("OK"))} : alert.buttons;
    if (_beforeEachAlert) {
        _beforeEachAlert();
    }
    // The printer is named in the heading only when both a heading function and the alert's
    // printer key exist; otherwise only the title is printed.
    const bool named = _printerHeading && alert.printerKey;
    write(named
              ? QStringLiteral("*** %1: %2\n").arg(_printerHeading(*alert.printerKey), alert.title)
              : QStringLiteral("*** %1\n").arg(alert.title));
    if (const QString printer =
            _printerLine && alert.printerKey ? _printerLine(*alert.printerKey) : QString();
        !printer.isEmpty()) {
        write(printer + QLatin1Char('\n'));
    }
    if (!alert.message.isEmpty()) {
        write(alert.message + QLatin1Char('\n'));
    }
    const qsizetype preferred = defaultButton(alert, buttons);
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        write(
            QStringLiteral("  [%1] %2%3\n")
                .arg(index + 1)
                .arg(buttons[index], index == preferred
                                         ? QLatin1Char(' ') + localized(QStringLiteral("(default)"))
                                         : QString()));
    }
    if (alert.checkBox) {
        write(QStringLiteral("  [%1] %2\n")
                  .arg(alert.checkBox->state ? QLatin1Char('x') : QLatin1Char(' '))
                  .arg(alert.checkBox->title));
    }
    Answer answer;
    if (_answerer) {
        answer = _answerer(alert);
        // With an answerer the check box is never asked. The toggled callback is therefore called
        // here, and only when the answered state differs from the box's initial state, just as
        // askCheckBox does for typed answers.
        const bool initial = alert.checkBox && alert.checkBox->state;
        if (alert.checkBox && alert.checkBox->toggled && answer.response.checkBoxState != initial) {
            alert.checkBox->toggled(answer.response.checkBoxState);
        }
    } else {
        answer.response = ask(alert, buttons);
    }
    const AlertResponse response = answer.response;
    // Button codes are offsets from kAlertFirstButtonReturn. A code whose offset falls outside 0
    // to size-1 is echoed as "nothing chosen".
    const qsizetype chosen = response.button - kAlertFirstButtonReturn;
    write(QStringLiteral("-> %1\n").arg(chosen >= 0 && chosen < buttons.size()
                                            ? buttons[chosen]
                                            : localized(QStringLiteral("nothing chosen"))));
    // The flush makes the whole alert and its answer visible before the after hook and the
    // completion run.
    _out.flush();
    if (_afterEachAlert) {
        _afterEachAlert();
    }
    if (completion) {
        // When the answer is typed, the delay stays at its default of 0 milliseconds.
        DispatchQueue::main()->asyncAfter(answer.delay,
                                          [completion, response] { completion(response); });
    }
}

// The button Enter chooses: the one a check box enables (an agreement's
// "Continue"), else the first; never a button beside it that ends the
// program.
qsizetype TextAlertPresenter::defaultButton(const AlertDescription& alert,
                                            const QStringList& buttons) {
    const int bound = alert.checkBox ? alert.checkBox->enablesButton.value_or(-1) : -1;
    // For example, buttons {Cancel, Continue} with enablesButton 1 give 1. An enablesButton of 5,
    // or none at all, falls back to 0.
    return bound >= 0 && bound < buttons.size() ? bound : 0;
}

AlertResponse TextAlertPresenter::ask(const AlertDescription& alert, const QStringList& buttons) {
    const qsizetype preferred = defaultButton(alert, buttons);
    // Starts from the default button and the box's current state. With no input stream, or an
    // unusable line, these are what is returned.
    AlertResponse response{kAlertFirstButtonReturn + static_cast<int>(preferred),
                           alert.checkBox && alert.checkBox->state};
    if (!_in) {
        return response;
    }
    // A box that a button depends on (an agreement) is asked first, as the
    // window makes the user tick it before that button can be pressed; left
    // unticked, Enter chooses nothing.
    const int bound = alert.checkBox ? alert.checkBox->enablesButton.value_or(-1) : -1;
    if (bound >= 0) {
        askCheckBox(*alert.checkBox, response);
        if (!response.checkBoxState) {
            // With the box left unticked, the default becomes dismissed and the prompt shows "-"
            // as its default.
            response.button = kAlertDismissed;
        }
    }
    // A single button needs no prompt; the default stands.
    if (buttons.size() > 1) {
        for (;;) {
            write(localized(QStringLiteral("Choose 1-%1 [%2]: "))
                      .arg(buttons.size())
                      .arg(response.button == kAlertDismissed
                               ? QStringLiteral("-")
                               : QString::number(response.button - kAlertFirstButtonReturn + 1)));
            _out.flush();
            const std::optional<QString> line = readLine();
            bool ok = false;
            const int choice = line.value_or(QString()).trimmed().toInt(&ok);
            // An empty line, end of input, text or an out-of-range number keeps the current
            // default. For example, with 3 buttons, "2" gives kAlertFirstButtonReturn + 1, while
            // "4" keeps the default.
            if (!ok || choice < 1 || choice > buttons.size()) {
                break;  // the default
            }
            // Choosing the button that the box enables while the box is unticked reprints the
            // prompt. End of input still leaves the loop, because readLine then gives nothing.
            if (choice - 1 == bound && !response.checkBoxState) {
                write(localized(QStringLiteral("\"%1\" needs \"%2\" ticked.\n"))
                          .arg(buttons[choice - 1], alert.checkBox->title));
                continue;
            }
            response.button = kAlertFirstButtonReturn + choice - 1;
            break;
        }
    }
    // A box that enables no button is asked after the button choice.
    if (alert.checkBox && bound < 0) {
        askCheckBox(*alert.checkBox, response);
    }
    return response;
}

void TextAlertPresenter::askCheckBox(const AlertCheckBox& checkBox, AlertResponse& response) {
    // The letters of yes and no in the user's language; English ones are
    // taken as well.
    QString letters = localized(QStringLiteral("y/n"));
    // A translation that is not three characters (letter, slash, letter) falls back to the English
    // letters.
    if (letters.size() != 3) {
        letters = QStringLiteral("y/n");
    }
    const QChar yes = letters.front();
    const QChar no = letters.back();
    // The letter for the current state is shown in capitals as the default, for example "[y/N]"
    // when the box is unticked.
    write(QStringLiteral("%1? [%2/%3]: ")
              .arg(checkBox.title, response.checkBoxState ? QString(yes.toUpper()) : QString(yes),
                   response.checkBoxState ? QString(no) : QString(no.toUpper())));
    _out.flush();
    // An empty line, or any answer not starting with either letter, leaves the state unchanged.
    const QString answer = readLine().value_or(QString()).trimmed().toLower();
    if (answer.startsWith(yes) || answer.startsWith(QLatin1Char('y'))) {
        response.checkBoxState = true;
    } else if (answer.startsWith(no) || answer.startsWith(QLatin1Char('n'))) {
        response.checkBoxState = false;
    }
    // The callback fires only when the final state differs from the box's initial state.
    if (checkBox.toggled && response.checkBoxState != checkBox.state) {
        checkBox.toggled(response.checkBoxState);
    }
}

// Alerts carry text from printers and files; a line wider than the terminal
// breaks between words rather than wherever the terminal cuts it.
void TextAlertPresenter::write(const QString& text) {
    // The width is asked for on every write. Without a width function, 0 is passed.
    _out << wordWrapped(inertLines(text), _columns ? _columns() : 0).toStdString();
}

std::optional<QString> TextAlertPresenter::readLine() {
    std::string line;
    // End of input or a read failure gives nullopt, which callers treat like an empty line.
    if (!std::getline(*_in, line)) {
        return std::nullopt;
    }
    return QString::fromStdString(line);
}

}  // namespace platform
