#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/ui/AlertPresenter.h"

// Alerts as message boxes over the main window: a printer's alerts as
// window-modal sheets, the others application-modal. Nothing waits for the
// answer; the completion gets it on the main queue. The boxes, their buttons
// and the check box carry object names, so they can be found and clicked.
class SheetAlertPresenter final : public platform::AlertPresenter {
  public:
    explicit SheetAlertPresenter(QWidget* window) : _window(window) {}

    void present(const platform::AlertDescription& alert,
                 platform::AlertCompletion completion) override;

    static inline const QString kBoxName = QStringLiteral("alert");
    static inline const QString kCheckBoxName = QStringLiteral("alertCheckBox");
    // "alertButton1000" for the first button, and so on.
    static QString buttonName(int response);

  private:
    QPointer<QWidget> _window;
};
