/*
 * Builds the printers controller and its window, makes the window the controller's view, and gives
 * the platform layer an alert presenter and a termination handler that reach back into the window.
 * The constructor ends by starting discovery; applicationDidFinishLaunching later translates the
 * menus and column headers through the main bundle. Printer work is ended once: on aboutToQuit
 * through applicationShouldTerminate, which sets _terminated, or else in the destructor. The
 * destructor unhooks the view and callbacks, destroys the window, and clears the global presenter
 * only if it is still this delegate's.
 */
#include "app/AppDelegate.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>

#include "Classes/TBPrinters.h"
#include "app/DiagnosticReportSaver.h"
#include "app/MainWindow.h"
#include "app/Mnemonics.h"
#include "app/PrinterActions.h"
#include "app/PrintersTableModel.h"
#include "app/SheetAlertPresenter.h"
#include "frontend/EndOfPrinterWork.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ApplicationTermination.h"

using platform::NSLog;

namespace {

// Read from the bundle's Info dictionary at launch, and stored under the same key in the user
// defaults.
const QString kVersionKey = QStringLiteral("CFBundleShortVersionString");

// The executable's name without its folder, so a path ending in /bin/app gives app.
QString processName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

}  // namespace

AppDelegate::AppDelegate()
    : _controller(TBPrinters::create()), _window(std::make_unique<MainWindow>(_controller)) {
    _controller->setView(_window.get());
    _alertPresenter = std::make_shared<SheetAlertPresenter>(_window.get());
    platform::setAlertPresenter(_alertPresenter);
    // The raw window pointer is captured; the destructor clears this callback before it resets the
    // window.
    _alertPresenter->setSaveDiagnosticReport([window = _window.get()](const QString& printerKey) {
        window->reportSaver()->save(printerKey);
    });
    // Through the QPointer, a name asked for after the model is gone comes back as an empty
    // string.
    _alertPresenter->setPrinterName(
        [model = QPointer<PrintersTableModel>(_window->printersModel())](
            const QString& printerKey) { return model ? model->nameOf(printerKey) : QString(); });
    // The core's own ending of the application (an update dialog's "Quit")
    // asks first, as the window's Quit does, while another printer is updating.
    platform::setTerminationHandler([actions = QPointer<PrinterActions>(_window->actions())] {
        if (actions) {
            actions->quitAfterConfirming();
        }
    });
    // Under a plain QCoreApplication the cast fails, and neither quit-on-last-window nor the
    // aboutToQuit hook is set up.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setQuitOnLastWindowClosed(
            applicationShouldTerminateAfterLastWindowClosed(application));
        // Every way out (Quit, the last window closed, the session ending) passes here.
        connect(application, &QCoreApplication::aboutToQuit, this,
                [this] { applicationShouldTerminate(); });
    }
    // Discovery starts only once the window exists and is the controller's view, so the first
    // printers found have somewhere to appear.
    awakeFromNib();
}

AppDelegate::~AppDelegate() {
    // When aboutToQuit never came, printer work is still ended here, and still only once.
    if (!_terminated) {
        endPrinterWork(*_controller);
    }
    // The view and both callbacks are unhooked before the window goes, so nothing reaches into it
    // while it is destroyed.
    _controller->setView(nullptr);
    _alertPresenter->setSaveDiagnosticReport(nullptr);
    _alertPresenter->setPrinterName(nullptr);
    // First, so that an Update All under way gives the presenter back.
    _window.reset();
    // Another presenter may have been installed since; only this delegate's own is removed.
    if (platform::alertPresenter() == _alertPresenter) {
        platform::setAlertPresenter(nullptr);
    }
    platform::setTerminationHandler(nullptr);
}

void AppDelegate::awakeFromNib() {
    NSLog(QStringLiteral("%1").arg("-[TBPrinters awakeFromNib]"));
    _controller->getPrintingDevices();
}

void AppDelegate::applicationDidFinishLaunching() {
    const platform::Bundle& bundle = platform::Bundle::main();
    localizeItemsInMenu(*_window->menuBar(), bundle);
    giveMnemonics(*_window->menuBar());

    // An invalid QVariant means the key is missing, and the stored default is then left as it was.
    const QVariant version = bundle.objectForInfoDictionaryKey(kVersionKey);
    if (version.isValid()) {
        platform::UserDefaults::standard().setObject(version, kVersionKey);
    }

    _window->setWindowTitle(processName());

    PrintersTableModel* model = _window->printersModel();
    // Each column's English header text is the key looked up in the bundle; a text with no
    // translation comes back as it was.
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        model->setHeaderData(column, Qt::Horizontal, bundle.localizedString(title),
                             Qt::DisplayRole);
    }
    // Repaints the table so that the new headers show at once.
    _window->tableView()->viewport()->update();
}

bool AppDelegate::applicationShouldTerminate() {
    NSLog(QStringLiteral("inside %1\n").arg("-[TBPrinters applicationShouldTerminate:]"));
    // Both aboutToQuit and the destructor can reach this point; the flag keeps endPrinterWork to a
    // single call.
    if (!_terminated) {
        _terminated = true;
        endPrinterWork(*_controller);
    }
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed(const QObject* application) {
    // Null gives false, as does any object other than the running application.
    return application != nullptr && application == QCoreApplication::instance();
}

void AppDelegate::localizeItemsInMenu(QWidget& menu, const platform::Bundle& bundle) {
    for (QAction* item : menu.actions()) {
        if (item->isSeparator()) {
            continue;
        }
        if (QMenu* submenu = item->menu()) {
            localizeItemsInMenu(*submenu, bundle);
        }
        const QString title = bundle.localizedString(item->text());
        if (title != item->text()) {
            item->setText(title);
        }
        const QString toolTip = bundle.localizedString(item->toolTip());
        // An action without a tool tip is left without one.
        if (!item->toolTip().isEmpty() && toolTip != item->toolTip()) {
            item->setToolTip(toolTip);
        }
    }
    // A menu bar has no title; only a QMenu's own title is translated, after its items.
    if (auto* titled = qobject_cast<QMenu*>(&menu)) {
        const QString title = bundle.localizedString(titled->title());
        if (title != titled->title()) {
            titled->setTitle(title);
        }
    }
}
