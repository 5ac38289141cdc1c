#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The answer for the first button; the second is 1001, and so on.
inline constexpr int kAlertFirstButtonReturn = 1000;
// The alert was closed without a button (Escape, the window's close button)
// where none of its buttons is Cancel: an answer that does nothing.
inline constexpr int kAlertDismissed = 0;

enum class AlertStyle { warning, informational, critical };

enum class AlertModality {
    application,  // blocks the whole application until answered
    sheet,        // window-modal, attached to the window that shows the printer
};

// The accessory check box, such as "Do not show this message again".
struct AlertCheckBox {
    QString title;
    bool state = false;
    // Told of every change of the box while the alert is shown.
    std::function<void(bool state)> toggled;
    // The index of a button that can be chosen only while the box is ticked
    // (an agreement's "Continue").
    std::optional<int> enablesButton;
};

// Everything a front end needs to show one alert. Texts arrive translated.
struct AlertDescription {
    QString title;    // the message text, shown prominently
    QString message;  // the informative text below it; may be empty
    // In order; the first is the default. None means a single "OK".
    QStringList buttons;
    std::optional<AlertCheckBox> checkBox;
    AlertStyle style = AlertStyle::warning;
    // A picture resource name (resources/images/NAME.svg), such as a printer's image().
    std::optional<QString> icon;
    AlertModality modality = AlertModality::application;
    // keyUSBdevice of the printer a sheet is about.
    std::optional<QString> printerKey;
    // For a question whose reason can go away while it is shown (a printer
    // no longer being updated): asked on the main queue while the alert is
    // up; once false, a presenter that can withdraws the alert, answered as
    // kAlertDismissed.
    std::function<bool()> stillApplies;
};

struct AlertResponse {
    int button = kAlertFirstButtonReturn;
    bool checkBoxState = false;
};

using AlertCompletion = std::function<void(const AlertResponse& response)>;

// What a front end implements to show alerts: the window as message boxes,
// the command line as text, tests from a script.
class AlertPresenter {
  public:
    AlertPresenter() = default;
    AlertPresenter(const AlertPresenter&) = delete;
    AlertPresenter& operator=(const AlertPresenter&) = delete;
    virtual ~AlertPresenter() = default;

    // Called on the main queue. Calls completion once, on the main queue, when
    // the alert has been answered, and never before present has returned.
    virtual void present(const AlertDescription& alert, AlertCompletion completion) = 0;
};

// The process-wide presenter the front end installs at start; null to remove it.
void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
std::shared_ptr<AlertPresenter> alertPresenter();

// Shows alert through the installed presenter. Without one the alert is
// written to the system log and answered with the first button, the check
// box unchanged. Call on the main queue.
void presentAlert(const AlertDescription& alert, AlertCompletion completion = {});

}  // namespace platform
