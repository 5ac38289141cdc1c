/*
 * Builds the window's commands as actions owned by this object, wires each to the selected printer
 * or to a callback set later, and puts them in the menu bar and tool bar. enableForSelectedPrinter
 * decides what is enabled. It is called by the constructor, selectionChanged, the setters, the
 * selected printer's inFirmwareUpdate changes and a one-second timer. Every quit passes through
 * quitAfterConfirming, which asks only while a printer is updating, keeps one question open at a
 * time and records agreement in _quitAgreed.
 */
#include "app/PrinterActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <tuple>

#include <QPointer>

#include "Classes/TBUSBPrinterTVK.h"
#include "app/MainThread.h"
#include "app/OwnerCheck.h"
#include "frontend/InstalledAgain.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertPresenter.h"
#include "support/InertText.h"

namespace {

// A reset cannot be undone, so it acts only once the user has read which
// printer and which counter it is.
void resetCounterAfterConfirming(const std::shared_ptr<TBUSBPrinter>& printer, QChar counter) {
    // A null selection, or a printer that is not a TBUSBPrinterTVK, gets no alert at all, since
    // dynamic_pointer_cast yields null for either.
    const auto family = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer);
    if (!family) {
        return;
    }
    platform::AlertDescription alert;
    // The printer is named by model, else by USB product name, else nothing, plus its serial
    // number; both come from the device and pass through inertText before they reach the alert.
    alert.title =
        platform::localized(QStringLiteral("Reset counter %1 of %2 %3?"))
            .arg(counter)
            .arg(inertText(family->model().value_or(family->productUSB().value_or(QString()))),
                 inertText(family->printerSerialNumber().value_or(QString())));
    alert.message =
        platform::localized(
            QStringLiteral("The printer sets counter %1 back; its present value is lost."))
            .arg(counter);
    // Cancel is the first button and the reset the second, which is why the answer is compared
    // with kAlertFirstButtonReturn + 1.
    alert.buttons = {platform::localized(QStringLiteral("Cancel")),
                     platform::localized(QStringLiteral("Reset Counter %1")).arg(counter)};
    alert.style = platform::AlertStyle::warning;
    // Only a weak pointer waits in the open alert: a printer destroyed before the answer is not
    // kept alive, lock() then yields null and nothing is reset.
    const std::weak_ptr<TBUSBPrinterTVK> named = family;
    platform::presentAlert(alert, [named, counter](const platform::AlertResponse& response) {
        const auto confirmed = named.lock();
        if (confirmed && response.button == platform::kAlertFirstButtonReturn + 1) {
            confirmed->resetCounter(counter);
        }
    });
}

}  // namespace

// makeAction parents each action to this object, which works inside the initializer list because
// the QObject base is built before any member; the actions are deleted with it.
PrinterActions::PrinterActions(QMainWindow& window, SelectedPrinter selectedPrinter,
                               AnyPrinterUpdating anyPrinterUpdating)
    : QObject(&window),
      _selectedPrinter(std::move(selectedPrinter)),
      _anyPrinterUpdating(std::move(anyPrinterUpdating)),
      _updateFirmware(makeAction("Update Firmware…", "updateFirmware")),
      _updateAll(makeAction("Update All…", "updateAll")),
      _admitModel(makeAction("Admit This Model", "admitModel")),
      _showUpdateHistory(makeAction("Update History", "showUpdateHistory")),
      _refreshInformation(makeAction("Refresh Information", "refreshInformation")),
      _reattach(makeAction("Re-attach", "reattach")),
      _resetCounterA(makeAction("Reset Counter A", "resetCounterA")),
      _resetCounterB(makeAction("Reset Counter B", "resetCounterB")),
      _resetCounterM(makeAction("Reset Counter M", "resetCounterM")),
      _trySimulatedPrinter(makeAction("Try with a Simulated Printer", "trySimulatedPrinter")),
      _saveDiagnosticReport(makeAction("Save Diagnostic Report…", "saveDiagnosticReport")),
      _about(makeAction("About", "about")),
      _quit(makeAction("Quit", "quit")) {
    _refreshInformation->setShortcut(QKeySequence::Refresh);
    _about->setMenuRole(QAction::AboutRole);
    _quit->setShortcut(QKeySequence::Quit);
    _quit->setMenuRole(QAction::QuitRole);

    // Triggered actions run on the main thread; each device operation hands
    // its work to the printer's own queue.
    connect(_updateFirmware, &QAction::triggered, this, [this] {
        // The selection is read when the item is triggered; a null or non-family one does nothing.
        auto family = std::dynamic_pointer_cast<TBUSBPrinterTVK>(_selectedPrinter());
        if (!family) {
            return;
        }
        // Said plainly before the agreement, which is the user's to refuse.
        if (const auto again = installedAgainText(*family)) {
            // When installedAgainText has something to say, the update waits behind a note whose
            // first button, Continue, is the only answer that starts it; the lambda holds a
            // shared_ptr, so the printer outlives the note.
            platform::AlertDescription note;
            note.title = *again;
            note.style = platform::AlertStyle::informational;
            note.printerKey = family->keyUSBdevice();
            note.buttons = {platform::localized(QStringLiteral("Continue")),
                            platform::localized(QStringLiteral("Cancel"))};
            platform::presentAlert(note, [family](const platform::AlertResponse& response) {
                if (response.button == platform::kAlertFirstButtonReturn) {
                    family->updateFirmware();
                }
            });
            return;
        }
        family->updateFirmware();
    });
    // Each action driven by a callback does nothing while that callback is unset, and is kept
    // disabled meanwhile by enableForSelectedPrinter or by the constructor until its setter runs.
    connect(_updateAll, &QAction::triggered, this, [this] {
        if (_startUpdateAll) {
            _startUpdateAll();
        }
    });
    connect(_admitModel, &QAction::triggered, this, [this] {
        if (_admit) {
            _admit();
        }
    });
    connect(_showUpdateHistory, &QAction::triggered, this, [this] {
        if (_showUpdateHistoryWindow) {
            _showUpdateHistoryWindow();
        }
    });
    connect(_refreshInformation, &QAction::triggered, this, [this] {
        if (auto printer = _selectedPrinter()) {
            printer->updateInfo();
        }
    });
    connect(_reattach, &QAction::triggered, this, [this] {
        if (auto printer = _selectedPrinter()) {
            printer->hotPlug();
        }
    });
    const std::pair<QAction*, QChar> resets[] = {
        {_resetCounterA, u'A'}, {_resetCounterB, u'B'}, {_resetCounterM, u'M'}};
    for (const auto& [action, counter] : resets) {
        // The counter letter is copied by an init-capture because a structured binding cannot be
        // captured before C++20.
        connect(action, &QAction::triggered, this, [this, counter = counter] {
            // The printer selected when the item is triggered is the one asked about, not the one
            // selected at construction.
            resetCounterAfterConfirming(_selectedPrinter(), counter);
        });
    }
    connect(_trySimulatedPrinter, &QAction::triggered, this, [this] {
        if (_attachSimulatedPrinter) {
            _attachSimulatedPrinter();
        }
    });
    // Disabled until setTrySimulatedPrinter gives it something to do; Save Diagnostic Report below
    // is handled the same way.
    _trySimulatedPrinter->setEnabled(false);
    connect(_saveDiagnosticReport, &QAction::triggered, this, [this] {
        if (_saveReport) {
            _saveReport();
        }
    });
    _saveDiagnosticReport->setEnabled(false);
    connect(_about, &QAction::triggered, this, [this] { showAbout(); });
    // Quits even while an alert waits for an answer.
    connect(_quit, &QAction::triggered, this, [this] { quitAfterConfirming(); });

    QMenuBar* menus = window.menuBar();
    QMenu* file = menus->addMenu(QStringLiteral("File"));
    file->addAction(_quit);
    QMenu* printer = menus->addMenu(QStringLiteral("Printer"));
    printer->addAction(_updateFirmware);
    printer->addAction(_updateAll);
    printer->addAction(_admitModel);
    printer->addSeparator();
    printer->addAction(_refreshInformation);
    printer->addAction(_reattach);
    printer->addSeparator();
    QMenu* counters = printer->addMenu(QStringLiteral("Counters"));
    // A reset refused while the printer is updated says why.
    counters->setToolTipsVisible(true);
    counters->addAction(_resetCounterA);
    counters->addAction(_resetCounterB);
    counters->addAction(_resetCounterM);
    // Kept in _windowMenu and handed out by windowMenu(), so further items can join Window after
    // construction.
    _windowMenu = menus->addMenu(QStringLiteral("Window"));
    _windowMenu->addAction(_showUpdateHistory);
    QMenu* help = menus->addMenu(QStringLiteral("Help"));
    help->addAction(_trySimulatedPrinter);
    help->addAction(_saveDiagnosticReport);
    help->addSeparator();
    help->addAction(_about);

    QToolBar* tools = window.addToolBar(platform::localized(QStringLiteral("Printer")));
    tools->setObjectName(QStringLiteral("printerToolBar"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The desktop's icons where its theme has them, else the style's own.
    const std::tuple<QAction*, const char*, QStyle::StandardPixmap> icons[] = {
        {_updateFirmware, "system-software-update", QStyle::SP_ArrowUp},
        {_updateAll, "system-software-install", QStyle::SP_ArrowUp},
        {_refreshInformation, "view-refresh", QStyle::SP_BrowserReload},
        {_reattach, "view-restore", QStyle::SP_DriveNetIcon},
    };
    // QIcon::fromTheme returns the given style icon when the theme has no icon of that name.
    for (const auto& [action, name, fallBack] : icons) {
        action->setIcon(
            QIcon::fromTheme(QString::fromLatin1(name), window.style()->standardIcon(fallBack)));
    }
    // The counter resets, rare and not to be undone, stay in the Printer menu.
    tools->addAction(_updateFirmware);
    tools->addAction(_updateAll);
    tools->addSeparator();
    tools->addAction(_refreshInformation);
    tools->addAction(_reattach);

    // Another program may start or end an update of the printer at any time,
    // and tells nobody: who owns it is looked at again now and then.
    auto* ownerCheck = new QTimer(this);
    connect(ownerCheck, &QTimer::timeout, this, [this] { enableForSelectedPrinter(); });
    ownerCheck->start(kOwnerCheckInterval);

    // Runs last, once every action exists, because it subscribes to the selected printer and
    // enableForSelectedPrinter touches each action.
    selectionChanged();
}

// Titles go through fromUtf8 because they hold '…'; object names are ASCII and let each action be
// found by name.
QAction* PrinterActions::makeAction(const char* title, const char* objectName) {
    auto* action = new QAction(QString::fromUtf8(title), this);
    action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

// The old printer's subscription is dropped first, so only the new printer's changes reach here.
// Only Did notices count, handed to performOnMainThread with a QPointer guard to this object.
void PrinterActions::selectionChanged() {
    _selectedPrinterObservation.reset();
    if (const auto printer = _selectedPrinter()) {
        const QPointer<QObject> guard(this);
        _selectedPrinterObservation = printer->addObserver(
            QStringLiteral("inFirmwareUpdate"),
            [this, guard](const QString&, platform::KeyValueChange change) {
                if (change == platform::KeyValueChange::Did) {
                    performOnMainThread(guard, [this] { enableForSelectedPrinter(); });
                }
            });
    }
    // Runs even without a printer, which disables the printer actions.
    enableForSelectedPrinter();
}

// Sets every action from scratch, so the order of calls into it does not matter. The printer may
// be null: family is false then, and the && keeps inFirmwareUpdate from being called on it.
void PrinterActions::enableForSelectedPrinter() {
    const auto printer = _selectedPrinter();
    const bool family = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer) != nullptr;
    _updateFirmware->setEnabled(family && !printer->inFirmwareUpdate());
    // An unset std::function converts to false, so a missing callback disables the item.
    _updateAll->setEnabled(_updateAllPossible && _updateAllPossible());
    _admitModel->setEnabled(_admitPossible && _admitPossible());
    _showUpdateHistory->setEnabled(static_cast<bool>(_showUpdateHistoryWindow));
    _refreshInformation->setEnabled(printer != nullptr);
    _reattach->setEnabled(printer != nullptr);
    const auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer);
    // changeRefusal gives the reason the printer refuses a setting change right now; while there
    // is one, the resets are disabled and show it as their tool tip, and an empty tool tip clears
    // it again.
    const std::optional<QString> refusal =
        member ? member->changeRefusal(protocol::CommandEffect::changesSetting) : std::nullopt;
    for (QAction* reset : {_resetCounterA, _resetCounterB, _resetCounterM}) {
        reset->setEnabled(family && !refusal);
        reset->setToolTip(refusal.value_or(QString()));
    }
}

void PrinterActions::setTrySimulatedPrinter(std::function<void()> attach) {
    _attachSimulatedPrinter = std::move(attach);
    _trySimulatedPrinter->setEnabled(static_cast<bool>(_attachSimulatedPrinter));
}

void PrinterActions::setSaveDiagnosticReport(std::function<void()> save) {
    _saveReport = std::move(save);
    _saveDiagnosticReport->setEnabled(static_cast<bool>(_saveReport));
}

void PrinterActions::setUpdateAll(std::function<void()> start, std::function<bool()> possible) {
    _startUpdateAll = std::move(start);
    _updateAllPossible = std::move(possible);
    enableForSelectedPrinter();
}

void PrinterActions::setAdmitModel(std::function<void()> admit, std::function<bool()> possible) {
    _admit = std::move(admit);
    _admitPossible = std::move(possible);
    enableForSelectedPrinter();
}

void PrinterActions::setShowUpdateHistory(std::function<void()> show) {
    _showUpdateHistoryWindow = std::move(show);
    enableForSelectedPrinter();
}

void PrinterActions::quitAfterConfirming() {
    // Quits at once when the user already agreed, when no test for updates was given, or when no
    // printer is updating. A second call while the question is open adds no second question.
    if (_quitAgreed || !_anyPrinterUpdating || !_anyPrinterUpdating()) {
        quitNow();
        return;
    }
    if (_quitQuestionOpen) {
        return;
    }
    _quitQuestionOpen = true;
    platform::AlertDescription alert;
    alert.title = platform::localized(QStringLiteral("A printer is being updated"));
    alert.message = platform::localized(
        QStringLiteral("Quitting now can leave the printer in its firmware update mode. The "
                       "update goes on when the program is started again with the printer "
                       "attached."));
    // With two printers updating, the message begins "Being updated: A, B." and a blank line
    // before the general warning.
    if (const QStringList printers = _printersUpdating ? _printersUpdating() : QStringList();
        !printers.isEmpty()) {
        alert.message = platform::localized(QStringLiteral("Being updated: %1."))
                            .arg(printers.join(QStringLiteral(", "))) +
                        QStringLiteral("\n\n") + alert.message;
    }
    alert.buttons = {platform::localized(QStringLiteral("Cancel")),
                     platform::localized(QStringLiteral("Quit Anyway"))};
    alert.style = platform::AlertStyle::critical;
    alert.modality = platform::AlertModality::application;
    const QPointer<PrinterActions> guard(this);
    // An update that ends meanwhile takes the question away, so it never
    // says a printer is being updated when none is; quitting asks no more.
    alert.stillApplies = _anyPrinterUpdating;
    // The guard skips the answer if this object is gone. The second button, Quit Anyway, quits;
    // any other answer only closes the question, so a later quit may ask again.
    platform::presentAlert(alert, [guard](const platform::AlertResponse& response) {
        if (guard) {
            guard->quitQuestionAnswered(response.button == platform::kAlertFirstButtonReturn + 1);
        }
    });
}

void PrinterActions::quitQuestionAnswered(bool quit) {
    _quitQuestionOpen = false;
    if (quit) {
        quitNow();
    }
}

void PrinterActions::quitNow() {
    // Any later quitAfterConfirming now quits without asking.
    _quitAgreed = true;
    // Quitting closes the window first; its close event lets it go now.
    QCoreApplication::quit();
}

void PrinterActions::showAbout() {
    // The title is the bundle's name and short version, left untranslated; only the description
    // goes through localized.
    const auto& bundle = platform::Bundle::main();
    platform::AlertDescription alert;
    alert.title = QStringLiteral("%1 %2").arg(
        bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
        bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString());
    alert.message = platform::localized(
        QStringLiteral("Finds the USB photo printers of the family, shows their information and "
                       "updates their firmware and color tables."));
    alert.style = platform::AlertStyle::informational;
    alert.icon = QStringLiteral("tbprinters");
    platform::presentAlert(alert);
}
