#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "platform/foundation/Subscription.h"

class QLabel;
class QVBoxLayout;
class TBPrinters;

// The notes above the printers table that the user must act on: USB out of
// reach, one for each attached printer of the family that the user may not
// open, naming it and the fix, one for an update history that was damaged
// and moved aside, and one for a settings file that cannot be used. A
// printer's note goes when it leaves.
class FirstContactBanners final : public QWidget {
    Q_OBJECT

  public:
    explicit FirstContactBanners(std::shared_ptr<TBPrinters> controller, QWidget* parent = nullptr);
    ~FirstContactBanners() override;

    // Why the machine's USB printers cannot be reached; none hides the note.
    void setUsbFailure(const std::optional<QString>& failure);
    const std::optional<QString>& usbFailure() const { return _usbFailure; }

  private:
    void showPrinterProblems();
    void showHistoryMovedAside(const QString& text);
    void showSettingsFileProblem();
    static QLabel* banner(const QString& objectName, const QString& text);

    const std::shared_ptr<TBPrinters> _controller;
    QVBoxLayout* _layout;
    std::optional<QString> _usbFailure;
    QLabel* _usbUnavailable = nullptr;
    std::vector<QLabel*> _noAccess;
    platform::Subscription _problemsObservation;
    platform::Subscription _historyObservation;
    QLabel* _settingsFileProblem = nullptr;
    platform::Subscription _settingsObservation;
};
