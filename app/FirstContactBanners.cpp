/*
 * Keeps a vertical stack of banner labels above the printers table. The USB banner is inserted at
 * the top, and the others are appended below it. Each source removes and rebuilds its own banners,
 * except the history notes, which accumulate. Changes from the controller and the notification
 * centre are passed through performOnMainThread with a QPointer guard, so banners are built only
 * on the main thread and only while this widget exists.
 */
#include "app/FirstContactBanners.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Classes/TBPrinters.h"
#include "app/MainThread.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/usb/libusb/LibusbSettings.h"

using platform::localized;

FirstContactBanners::FirstContactBanners(std::shared_ptr<TBPrinters> controller, QWidget* parent)
    : QWidget(parent), _controller(std::move(controller)), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("firstContactBanners"));
    _layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<QObject> guard(this);
    _problemsObservation = _controller->addObserver(
        QStringLiteral("printerProblems"),
        [this, guard](const QString& /*key*/, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Did) {
                performOnMainThread(guard, [this] { showPrinterProblems(); });
            }
        });
    // The current problems are shown at once, without waiting for a change.
    showPrinterProblems();
    _historyObservation = platform::NotificationCenter::defaultCenter().addObserver(
        history::kMovedAsideNotification, {},
        [this, guard](const platform::Notification& notification) {
            // The text is copied out of the notification before the block is queued for the main
            // thread.
            const QString text = notification.userInfo.value(history::kText).toString();
            performOnMainThread(guard, [this, text] { showHistoryMovedAside(text); });
        });
    showSettingsFileProblem();
    _settingsObservation = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kSettingsFileProblemNotification), {},
        [this, guard](const platform::Notification&) {
            performOnMainThread(guard, [this] { showSettingsFileProblem(); });
        });
}

FirstContactBanners::~FirstContactBanners() = default;

// The label starts without a parent; adding it to the layout reparents it to this widget.
QLabel* FirstContactBanners::banner(const QString& objectName, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(8);
    label->setFrameShape(QFrame::StyledPanel);
    // The palette's tool-tip colours: noticeable in light and dark themes.
    label->setAutoFillBackground(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    label->setPalette(colours);
    return label;
}

void FirstContactBanners::setUsbFailure(const std::optional<QString>& failure) {
    _usbFailure = failure;
    // Deleting the old label also takes it out of the layout, so setting a failure again replaces
    // the banner rather than adding a second one.
    delete std::exchange(_usbUnavailable, nullptr);
    if (failure) {
        _usbUnavailable = banner(
            QStringLiteral("usbUnavailableBanner"),
            localized(QStringLiteral("USB is not available, so printers attached by USB cannot be "
                                     "found (%1). Simulated printers still work: choose Help > Try "
                                     "with a Simulated Printer."))
                .arg(*failure));
        // Index 0 keeps the USB banner above every other.
        _layout->insertWidget(0, _usbUnavailable);
    }
}

void FirstContactBanners::showPrinterProblems() {
    // All noAccess banners are rebuilt from the current list, so the banner of a printer that has
    // left disappears.
    for (QLabel* label : _noAccess) {
        delete label;
    }
    _noAccess.clear();
    for (const PrinterProblem& problem : _controller->printerProblems()) {
        // Only noAccess problems get a banner here.
        if (problem.kind != PrinterProblem::Kind::noAccess) {
            continue;
        }
        QLabel* label = banner(
            QStringLiteral("noAccessBanner"),
            localized(QStringLiteral(
                          "The %1 at USB %2 cannot be opened: you have no permission to use it. "
                          "Install the udev rule %3 that comes with the program, then reload the "
                          "rules with \"sudo udevadm control --reload && sudo udevadm trigger\" "
                          "or plug the printer in again."))
                .arg(problem.model, problem.usbPlace(),
                     QLatin1String(platform::usb::libusb::kUdevRuleName)));
        _layout->addWidget(label);
        _noAccess.push_back(label);
    }
}

void FirstContactBanners::showSettingsFileProblem() {
    // The settings banner follows the same replace-or-remove rule as the USB banner.
    delete std::exchange(_settingsFileProblem, nullptr);
    if (const auto problem = platform::UserDefaults::standard().fileProblem()) {
        _settingsFileProblem = banner(QStringLiteral("settingsFileBanner"), *problem);
        _layout->addWidget(_settingsFileProblem);
    }
}

void FirstContactBanners::showHistoryMovedAside(const QString& text) {
    // These banners are never removed; each notification adds one more.
    _layout->addWidget(banner(QStringLiteral("historyMovedAsideBanner"), text));
}
