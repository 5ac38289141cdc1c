#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>

#include "platform/foundation/Subscription.h"
#include "platform/ui/AlertPresenter.h"

class QMessageBox;

// Alerts as message boxes over the main window: a printer's alerts as
// window-modal sheets, the others application-modal. A printer's alerts come
// one at a time, in the order they arose, each titled with the printer's
// name. Nothing waits for the answer; the completion gets it on the main
// queue. The boxes, their buttons and the check box carry object names, so
// they can be found and clicked.
class SheetAlertPresenter final : public platform::AlertPresenter {
  public:
    explicit SheetAlertPresenter(QWidget* window) : _window(window) {}

    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override;

    // The report of a printer's failed update, shown before or after the
    // failure is announced, gets a button beside its own that calls save
    // with the printer's key.
    void setSaveDiagnosticReport(std::function<void(const QString& printerKey)> save);
    // The printer's model and serial number, for the title of its alerts;
    // empty leaves the application's name there.
    void setPrinterName(std::function<QString(const QString& printerKey)> name);

    static inline const QString kBoxName = QStringLiteral("alert");
    static inline const QString kCheckBoxName = QStringLiteral("alertCheckBox");
    // "alertButton1000" for the first button, and so on.
    static QString buttonName(int response);
    static inline const QString kSaveReportButtonName =
        QStringLiteral("saveDiagnosticReportButton");

  private:
    struct Waiting {
        platform::AlertDescription alert;
        platform::AlertCompletion completion;
    };

    void show(const platform::AlertDescription& alert, platform::AlertCompletion completion);
    // The printer's box was answered: its next alert, if any, comes up.
    void answered(const QString& printerKey);
    // True when the box is a one-button report about the printer and now has the button.
    bool offerReport(QMessageBox& box, const QString& printerKey);

    QPointer<QWidget> _window;
    std::function<void(const QString&)> _saveReport;
    // Printers whose update failed and whose report has not been shown yet.
    QSet<QString> _failedUpdates;
    platform::Subscription _progressObservation;
    std::function<QString(const QString&)> _printerName;
    // Printers with a box up, and the alerts that wait behind it.
    QSet<QString> _showing;
    QHash<QString, std::deque<Waiting>> _waiting;
    // Lets a box that outlives the presenter know it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
