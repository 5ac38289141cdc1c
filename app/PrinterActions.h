#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/foundation/Subscription.h"

class QAction;
class QMainWindow;
class QMenu;
class TBUSBPrinter;

// The user's commands: the selected printer's actions, About and Quit, put
// into the window's menu bar and tool bar. The titles are the English ones;
// the launch-time localisation of the menus translates them.
class PrinterActions final : public QObject {
    Q_OBJECT

  public:
    using SelectedPrinter = std::function<std::shared_ptr<TBUSBPrinter>()>;
    using AnyPrinterUpdating = std::function<bool()>;
    using PrintersUpdating = std::function<QStringList()>;

    PrinterActions(QMainWindow& window, SelectedPrinter selectedPrinter,
                   AnyPrinterUpdating anyPrinterUpdating);

    // Enables the printer actions that the selected printer supports, and
    // follows its update so that a second one cannot be started.
    void selectionChanged();
    // Every way out passes here: quits, after asking when a printer is in the
    // middle of its update; one question at a time.
    void quitAfterConfirming();
    // The user agreed to quit (or nothing needed asking): closing the window
    // must not ask again.
    bool quitAgreed() const { return _quitAgreed; }
    // What Help > Try with a Simulated Printer does; the item is disabled
    // without it.
    void setTrySimulatedPrinter(std::function<void()> attach);
    // What Printer > Update All… does, and whether it can be done now; the
    // item is disabled without them.
    void setUpdateAll(std::function<void()> start, std::function<bool()> possible);
    // What Printer > Admit This Model does, and whether it can be done now.
    void setAdmitModel(std::function<void()> admit, std::function<bool()> possible);
    // What Window > Update History does.
    // The printers an update is under way for, by model and serial number,
    // which the quit question names.
    void setPrintersUpdating(PrintersUpdating printers) { _printersUpdating = std::move(printers); }
    void setShowUpdateHistory(std::function<void()> show);
    // What Help > Save Diagnostic Report… does; the item is disabled without it.
    void setSaveDiagnosticReport(std::function<void()> save);

    QAction* updateFirmware() const { return _updateFirmware; }
    QAction* updateAll() const { return _updateAll; }
    QAction* admitModel() const { return _admitModel; }
    QAction* showUpdateHistory() const { return _showUpdateHistory; }
    QAction* refreshInformation() const { return _refreshInformation; }
    QAction* reattach() const { return _reattach; }
    QAction* resetCounterA() const { return _resetCounterA; }
    QAction* resetCounterB() const { return _resetCounterB; }
    QAction* resetCounterM() const { return _resetCounterM; }
    QAction* trySimulatedPrinter() const { return _trySimulatedPrinter; }
    QAction* saveDiagnosticReport() const { return _saveDiagnosticReport; }
    QAction* about() const { return _about; }
    QAction* quit() const { return _quit; }
    QMenu* windowMenu() const { return _windowMenu; }

  private:
    QAction* makeAction(const char* title, const char* objectName);
    void showAbout();

    void enableForSelectedPrinter();
    void quitQuestionAnswered(bool quit);
    void quitNow();

    const SelectedPrinter _selectedPrinter;
    const AnyPrinterUpdating _anyPrinterUpdating;
    PrintersUpdating _printersUpdating;
    platform::Subscription _selectedPrinterObservation;
    QAction* _updateFirmware;
    QAction* _updateAll;
    std::function<void()> _startUpdateAll;
    std::function<bool()> _updateAllPossible;
    QAction* _admitModel;
    std::function<void()> _admit;
    std::function<bool()> _admitPossible;
    QAction* _showUpdateHistory;
    std::function<void()> _showUpdateHistoryWindow;
    QAction* _refreshInformation;
    QAction* _reattach;
    QAction* _resetCounterA;
    QAction* _resetCounterB;
    QAction* _resetCounterM;
    QAction* _trySimulatedPrinter;
    std::function<void()> _attachSimulatedPrinter;
    QAction* _saveDiagnosticReport;
    std::function<void()> _saveReport;
    QAction* _about;
    QAction* _quit;
    QMenu* _windowMenu = nullptr;
    bool _quitQuestionOpen = false;
    bool _quitAgreed = false;
};
