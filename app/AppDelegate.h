#pragma once

#include <QObject>
#include <memory>

class MainWindow;
class QWidget;
class SheetAlertPresenter;
class TBPrinters;

namespace platform {
class Bundle;
}

// The application's frame: makes the printers controller and the window,
// starts discovery once the window exists, localises the window at launch
// and takes discovery down when the application quits. The controller's
// application-delegate duties live here, since they need Qt Widgets.
class AppDelegate final : public QObject {
    Q_OBJECT

  public:
    // The controller's init, the window's loading and awakeFromNib.
    AppDelegate();
    ~AppDelegate() override;

    // Menus, the version default, the window title and the column headers.
    void applicationDidFinishLaunching();
    // Always lets the application quit, after preparing the controller.
    bool applicationShouldTerminate();
    // True for the application object itself: closing its last window quits.
    static bool applicationShouldTerminateAfterLastWindowClosed(const QObject* application);
    // Translates the titles and tool tips of a menu bar's or menu's items,
    // submenus first; a text without a translation stays as it is.
    static void localizeItemsInMenu(QWidget& menu, const platform::Bundle& bundle);

    MainWindow& window() const { return *_window; }
    const std::shared_ptr<TBPrinters>& controller() const { return _controller; }

  private:
    void awakeFromNib();

    std::shared_ptr<TBPrinters> _controller;
    std::unique_ptr<MainWindow> _window;
    std::shared_ptr<SheetAlertPresenter> _alertPresenter;
    bool _terminated = false;
};
