#include "app/SheetAlertPresenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "Classes/FirmwareUpdateProgress.h"
#include "app/PlainText.h"
#include "app/PrinterPicture.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/InertText.h"

namespace {

constexpr int kIconSize = 64;
// The widest a message's lines make the box before they wrap.
constexpr int kWidestMessage = 640;
constexpr const char* kPrinterKeyProperty = "printerKey";
// How often a shown question asks whether its reason is still there.
constexpr std::chrono::milliseconds kStillAppliesInterval{250};

QMessageBox::Icon standardIcon(platform::AlertStyle style) {
    switch (style) {
        case platform::AlertStyle::informational:
            return QMessageBox::Information;
        case platform::AlertStyle::critical:
            return QMessageBox::Critical;
        case platform::AlertStyle::warning:
            break;
    }
    return QMessageBox::Warning;
}

// Escape and the close button, on a box with several buttons and no Cancel,
// close it with no button chosen: declining never needs a button that does
// something.
class DismissWithoutAnswer final : public QObject {
  public:
    explicit DismissWithoutAnswer(QMessageBox* box) : QObject(box), _box(box) {
        box->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _box) {
            return false;
        }
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
        if (escape || event->type() == QEvent::Close) {
            event->accept();
            _box->done(0);
            return true;
        }
        return false;
    }

  private:
    QMessageBox* _box;
};

// A message box wraps its text far narrower than the screen allows, which
// breaks a message of one line per printer into fragments: the box is made
// as wide as the message's longest line, within a limit.
void fitMessageLines(QMessageBox& box, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    const int at = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
    if (at < 0) {
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    const QFontMetrics metrics(label->font());
    int widest = 0;
    for (const QString& line : message.split(u'\n')) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    grid->addItem(new QSpacerItem(std::min(widest, kWidestMessage), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), column, 1, columnSpan);
}

// A warning about a printer shows the printer with the warning's mark on it.
QPixmap withBadge(const QPixmap& picture, const QIcon& badge) {
    QPixmap marked = picture;
    QPainter painter(&marked);
    const int side = picture.width() / 2;
    painter.drawPixmap(picture.width() - side, picture.height() - side,
                       badge.pixmap(QSize(side, side), picture.devicePixelRatio()));
    return marked;
}

}  // namespace

QString SheetAlertPresenter::buttonName(int response) {
    return QStringLiteral("alertButton%1").arg(response);
}

void SheetAlertPresenter::present(const platform::AlertDescription& alert,
                                  platform::AlertCompletion completion) {
    // A printer's boxes come in the order they arose, not stacked newest on top.
    if (alert.printerKey) {
        if (_showing.contains(*alert.printerKey)) {
            _waiting[*alert.printerKey].push_back({alert, std::move(completion)});
            return;
        }
        _showing.insert(*alert.printerKey);
    }
    show(alert, std::move(completion));
}

void SheetAlertPresenter::setPrinterName(std::function<QString(const QString&)> name) {
    _printerName = std::move(name);
}

void SheetAlertPresenter::answered(const QString& printerKey) {
    const auto waiting = _waiting.find(printerKey);
    if (waiting == _waiting.end() || waiting->empty()) {
        _waiting.remove(printerKey);
        _showing.remove(printerKey);
        return;
    }
    // Shown after the answer's completion, so what that starts comes first.
    platform::DispatchQueue::main()->async(
        [this, alive = std::weak_ptr(_alive), next = std::move(waiting->front())] {
            if (!alive.expired()) {
                show(next.alert, next.completion);
            }
        });
    waiting->pop_front();
}

void SheetAlertPresenter::show(const platform::AlertDescription& alert,
                               platform::AlertCompletion completion) {
    auto* box = new QMessageBox(_window);
    box->setObjectName(kBoxName);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QString printerName =
        alert.printerKey && _printerName ? _printerName(*alert.printerKey) : QString();
    box->setWindowTitle(printerName.isEmpty() ? QCoreApplication::applicationName()
                                              : inertText(printerName));
    // Titles and messages carry text from printers and files.
    box->setTextFormat(Qt::PlainText);
    box->setText(inertLines(alert.title));
    box->setInformativeText(inertLines(alert.message));
    for (auto* label : box->findChildren<QLabel*>()) {
        showPlainText(*label);
    }
    const QPixmap picture = alert.icon ? PrinterPicture::pixmap(*alert.icon, kIconSize) : QPixmap();
    if (picture.isNull()) {
        box->setIcon(standardIcon(alert.style));
    } else if (alert.style == platform::AlertStyle::informational) {
        box->setIconPixmap(picture);
    } else {
        box->setIconPixmap(withBadge(
            picture, box->style()->standardIcon(alert.style == platform::AlertStyle::critical
                                                    ? QStyle::SP_MessageBoxCritical
                                                    : QStyle::SP_MessageBoxWarning)));
    }

    const QStringList titles = alert.buttons.isEmpty()
                                   ? QStringList{platform::localized(QStringLiteral("OK"))}
                                   : alert.buttons;
    // One role for all, so the buttons stand in the order given.
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : titles) {
        auto* button = box->addButton(title, QMessageBox::AcceptRole);
        button->setObjectName(
            buttonName(platform::kAlertFirstButtonReturn + static_cast<int>(buttons.size())));
        buttons.push_back(button);
    }
    // Enter presses the first button, or the one a check box enables (an
    // agreement's "Continue", which Enter presses only while it is ticked):
    // never a button beside it that ends the program.
    const std::optional<int> enabled =
        alert.checkBox ? alert.checkBox->enablesButton : std::nullopt;
    const bool enabledExists =
        enabled && *enabled >= 0 && static_cast<std::size_t>(*enabled) < buttons.size();
    box->setDefaultButton(qobject_cast<QPushButton*>(
        enabledExists ? buttons[static_cast<std::size_t>(*enabled)] : buttons.front()));
    // Escape and the close button answer as Cancel does; without a Cancel
    // among several buttons they close the box with no answer.
    const qsizetype cancel = titles.indexOf(platform::localized(QStringLiteral("Cancel")));
    if (cancel >= 0) {
        box->setEscapeButton(buttons[static_cast<std::size_t>(cancel)]);
    } else if (buttons.size() == 1) {
        box->setEscapeButton(buttons.front());
    } else {
        new DismissWithoutAnswer(box);
    }
    if (alert.checkBox) {
        // Its first letter reaches it from the keyboard.
        const QString title = alert.checkBox->title;
        auto* checkBox =
            new QCheckBox(title.contains(QLatin1Char('&')) ? title : QLatin1Char('&') + title);
        checkBox->setObjectName(kCheckBoxName);
        checkBox->setChecked(alert.checkBox->state);
        box->setCheckBox(checkBox);
        // A button bound to the box, such as an agreement's "Continue".
        QAbstractButton* bound = nullptr;
        if (const auto index = alert.checkBox->enablesButton;
            index && *index >= 0 && static_cast<std::size_t>(*index) < buttons.size()) {
            bound = buttons[static_cast<std::size_t>(*index)];
            bound->setEnabled(checkBox->isChecked());
        }
        QObject::connect(checkBox, &QCheckBox::toggled, box,
                         [bound, toggled = alert.checkBox->toggled](bool checked) {
                             if (bound) {
                                 bound->setEnabled(checked);
                             }
                             if (toggled) {
                                 toggled(checked);
                             }
                         });
    }

    QObject::connect(
        box, &QMessageBox::finished, box,
        [this, alive = std::weak_ptr(_alive), key = alert.printerKey, box, buttons, completion] {
            platform::AlertResponse response;
            const auto clicked = std::find(buttons.begin(), buttons.end(), box->clickedButton());
            if (clicked != buttons.end()) {
                response.button =
                    platform::kAlertFirstButtonReturn + static_cast<int>(clicked - buttons.begin());
            } else if (box->clickedButton() != nullptr) {
                // The report's "Save Diagnostic Report…" acknowledges it.
                response.button = platform::kAlertFirstButtonReturn;
            } else {
                response.button = platform::kAlertDismissed;
            }
            response.checkBoxState = box->checkBox() != nullptr && box->checkBox()->isChecked();
            if (completion) {
                platform::DispatchQueue::main()->async(
                    [completion, response] { completion(response); });
            }
            if (key && !alive.expired()) {
                answered(*key);
            }
        });

    if (alert.printerKey) {
        box->setProperty(kPrinterKeyProperty, *alert.printerKey);
        if (_failedUpdates.contains(*alert.printerKey) && offerReport(*box, *alert.printerKey)) {
            _failedUpdates.remove(*alert.printerKey);
        }
    }

    if (alert.modality == platform::AlertModality::sheet && _window) {
        box->setWindowModality(Qt::WindowModal);
    } else {
        box->setWindowModality(Qt::ApplicationModal);
    }
    if (const auto stillApplies = alert.stillApplies) {
        auto* check = new QTimer(box);
        QObject::connect(check, &QTimer::timeout, box, [box, stillApplies] {
            if (!stillApplies()) {
                box->done(0);
            }
        });
        check->start(kStillAppliesInterval);
    }
    // Last: setting the icon or the check box lays the box out anew.
    fitMessageLines(*box, box->informativeText());
    // Shown, never exec()'d: the main queue keeps running while the alert is up.
    box->show();
}

void SheetAlertPresenter::setSaveDiagnosticReport(std::function<void(const QString&)> save) {
    _saveReport = std::move(save);
    _failedUpdates.clear();
    _progressObservation.reset();
    if (!_saveReport) {
        return;
    }
    // Posted on the main queue, where the boxes live.
    _progressObservation = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this](const platform::Notification& notification) {
            const QString key =
                notification.userInfo.value(FirmwareUpdateProgress::kPrinterKey).toString();
            const QString event =
                notification.userInfo.value(FirmwareUpdateProgress::kEvent).toString();
            if (event != FirmwareUpdateProgress::eventName(FirmwareUpdateProgress::Event::failed)) {
                if (FirmwareUpdateProgress::isEnding(event) ||
                    event ==
                        FirmwareUpdateProgress::eventName(FirmwareUpdateProgress::Event::step)) {
                    _failedUpdates.remove(key);
                }
                return;
            }
            const auto boxes =
                _window ? _window->findChildren<QMessageBox*>(kBoxName) : QList<QMessageBox*>();
            for (QMessageBox* box : boxes) {
                if (box->isVisible() && box->property(kPrinterKeyProperty).toString() == key &&
                    offerReport(*box, key)) {
                    return;
                }
            }
            _failedUpdates.insert(key);
        });
}

bool SheetAlertPresenter::offerReport(QMessageBox& box, const QString& printerKey) {
    if (!_saveReport || box.buttons().size() != 1 ||
        box.findChild<QAbstractButton*>(kSaveReportButtonName) != nullptr) {
        return false;
    }
    // Closes the box as its own button does, then asks where to save.
    auto* report = box.addButton(platform::localized(QStringLiteral("Save Diagnostic Report…")),
                                 QMessageBox::ActionRole);
    report->setObjectName(kSaveReportButtonName);
    QObject::connect(report, &QAbstractButton::clicked, &box,
                     [save = _saveReport, printerKey] { save(printerKey); });
    return true;
}
