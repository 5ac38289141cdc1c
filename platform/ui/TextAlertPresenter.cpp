#include "platform/ui/TextAlertPresenter.h"

#include <istream>
#include <ostream>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"

namespace platform {
namespace {

void write(std::ostream& out, const QString& text) {
    out << text.toStdString();
}

}  // namespace

TextAlertPresenter::TextAlertPresenter(std::ostream& out, std::istream* in) : _out(out), _in(in) {}

void TextAlertPresenter::present(const AlertDescription& alert, AlertCompletion completion) {
    const QStringList buttons =
        alert.buttons.isEmpty() ? QStringList{localized(QStringLiteral("OK"))} : alert.buttons;
    write(_out, QStringLiteral("*** %1\n").arg(alert.title));
    if (!alert.message.isEmpty()) {
        write(_out, alert.message + QLatin1Char('\n'));
    }
    for (qsizetype index = 0; index < buttons.size(); ++index) {
        write(_out,
              QStringLiteral("  [%1] %2%3\n")
                  .arg(index + 1)
                  .arg(buttons[index], index == 0 ? QStringLiteral(" (default)") : QString()));
    }
    if (alert.checkBox) {
        write(_out, QStringLiteral("  [%1] %2\n")
                        .arg(alert.checkBox->state ? QLatin1Char('x') : QLatin1Char(' '))
                        .arg(alert.checkBox->title));
    }
    const AlertResponse response = ask(alert, buttons);
    write(_out, QStringLiteral("-> %1\n").arg(buttons[response.button - kAlertFirstButtonReturn]));
    _out.flush();
    if (completion) {
        DispatchQueue::main()->async([completion, response] { completion(response); });
    }
}

AlertResponse TextAlertPresenter::ask(const AlertDescription& alert, const QStringList& buttons) {
    AlertResponse response{kAlertFirstButtonReturn, alert.checkBox && alert.checkBox->state};
    if (!_in) {
        return response;
    }
    if (buttons.size() > 1) {
        write(_out, QStringLiteral("Choose 1-%1 [1]: ").arg(buttons.size()));
        _out.flush();
        bool ok = false;
        const int choice = readLine().value_or(QString()).trimmed().toInt(&ok);
        if (ok && choice >= 1 && choice <= buttons.size()) {
            response.button = kAlertFirstButtonReturn + choice - 1;
        }
    }
    if (alert.checkBox) {
        write(_out,
              QStringLiteral("%1? [%2]: ")
                  .arg(alert.checkBox->title,
                       response.checkBoxState ? QStringLiteral("Y/n") : QStringLiteral("y/N")));
        _out.flush();
        const QString answer = readLine().value_or(QString()).trimmed().toLower();
        if (answer.startsWith(QLatin1Char('y'))) {
            response.checkBoxState = true;
        } else if (answer.startsWith(QLatin1Char('n'))) {
            response.checkBoxState = false;
        }
    }
    return response;
}

std::optional<QString> TextAlertPresenter::readLine() {
    std::string line;
    if (!std::getline(*_in, line)) {
        return std::nullopt;
    }
    return QString::fromStdString(line);
}

}  // namespace platform
