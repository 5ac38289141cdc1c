/*
 * A dock panel for driving simulated printers on a simulated USB bus by hand. A combo box picks
 * one printer. Each button, check box and field acts on that printer's device (unplug, plug back,
 * power-cycle, hold or release its interface) or changes its state through changeState (status
 * code, firmware, update mode, update faults). chosen() maps the combo's current index into
 * _printers, which addPrinter keeps in step with the combo's items, so with no printer chosen
 * every action does nothing. showChosen loads the chosen printer's state into the editors with
 * their signals blocked. showState, also run every half second, refreshes the state label and the
 * update-mode box.
 */
#include "app/SimulatorPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"
#include "protocol/StatusText.h"
#include "sim/ModelIdentities.h"

using platform::localized;

namespace {

// Every visible title goes through the application's localizations, so the panel follows the
// interface language.
QString translated(const char* english) {
    return localized(QString::fromUtf8(english));
}

// The codes worth trying by hand; any other can be typed in.
const char* const kStatusCodes[] = {"00000", "00001", "00500", "00900", "01000", "01010",
                                    "01100", "01200", "01300", "01500", "02300", "03000"};

// The model and serial number, then the device's location id in hexadecimal, zero-padded to eight
// digits: location id 0x1a2 gives "(000001a2)".
QString describe(const sim::SimulatedPrinterOnBus& printer) {
    const sim::PrinterState state = printer.printer->state();
    return QStringLiteral("%1 %2 (%3)")
        .arg(state.model, state.serialNumber)
        .arg(printer.device->locationId(), 8, 16, QLatin1Char('0'));
}

// How often the printer's own state is read again while the panel shows.
constexpr int kStateRefreshMilliseconds = 500;

// Two lines: the mode and firmware version, then the tables written, joined with commas, or "none"
// when there are none.
QString stateText(const sim::PrinterState& state) {
    const QString mode =
        state.updateMode ? translated("Firmware update mode") : translated("Running");
    const QString tables = state.tablesWritten.isEmpty()
                               ? translated("none")
                               : state.tablesWritten.join(QStringLiteral(", "));
    return translated("%1, firmware %2\nTables written: %3")
        .arg(mode, state.firmwareVersion, tables);
}

}  // namespace

// The printers are added only after all the widgets are built and connected. Then showChosen loads
// the first one, or clears the editors when there are none.
SimulatorPanel::SimulatorPanel(std::shared_ptr<sim::SimulatedUsbBus> bus,
                               std::vector<sim::SimulatedPrinterOnBus> printers, QWidget* parent)
    : QDockWidget(translated("Simulator"), parent),
      _bus(std::move(bus)),
      _printerChoice(new QComboBox),
      _statusCode(new QComboBox),
      _modelChoice(new QComboBox),
      _firmware(new QLineEdit),
      _updateMode(new QCheckBox(translated("Update mode"))),
      _state(new QLabel) {
    setObjectName(QStringLiteral("simulatorPanel"));
    // It folds away (Window > Simulator brings it back) and scrolls, so the
    // printers table keeps the room.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                QDockWidget::DockWidgetClosable);
    _printerChoice->setObjectName(QStringLiteral("simulatedPrinter"));
    _statusCode->setObjectName(QStringLiteral("statusCode"));
    // Editable, so any code can be typed. The listed entries also carry a description, which Set
    // Status cuts off.
    _statusCode->setEditable(true);
    // Each listed code is shown beside its localized status text, for example "00500" followed by
    // its meaning.
    for (const char* code : kStatusCodes) {
        const QString text = QString::fromLatin1(code);
        _statusCode->addItem(
            QStringLiteral("%1 %2").arg(text, localized(stringForMVStatusString(text))));
    }
    _modelChoice->setObjectName(QStringLiteral("simulatedModel"));
    _modelChoice->addItems(sim::simulatedModelNames());

    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->addRow(translated("Printer"), _printerChoice);
    auto* buttonArea = new QWidget;
    form->addRow(QString(), buttonArea);
    auto* buttons = new QGridLayout(buttonArea);
    buttons->setContentsMargins(0, 0, 0, 0);

    auto* unplug = addButton("Unplug", "unplug");
    auto* plugIn = addButton("Plug In", "plugIn");
    auto* powerCycle = addButton("Power-Cycle", "powerCycle");
    auto* hold = addButton("Hold Interface", "holdInterface");
    auto* release = addButton("Release Interface", "releaseInterface");
    hold->setToolTip(translated("Another application opens the printer and keeps it"));
    buttons->addWidget(unplug, 0, 0);
    buttons->addWidget(plugIn, 0, 1);
    buttons->addWidget(powerCycle, 0, 2);
    buttons->addWidget(hold, 1, 0);
    buttons->addWidget(release, 1, 1);

    auto* setStatus = addButton("Set Status", "setStatus");
    setStatus->setToolTip(translated("The printer reports it from its next status query on"));
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(_statusCode, 1);
    statusRow->addWidget(setStatus);
    form->addRow(translated("Status Code"), statusRow);

    _firmware->setObjectName(QStringLiteral("firmwareVersion"));
    auto* setFirmware = addButton("Set Firmware", "setFirmware");
    auto* firmwareRow = new QHBoxLayout;
    firmwareRow->addWidget(_firmware, 1);
    firmwareRow->addWidget(setFirmware);
    form->addRow(translated("Firmware"), firmwareRow);
    _updateMode->setObjectName(QStringLiteral("updateMode"));
    _updateMode->setToolTip(translated("The printer answers as its boot loader does"));
    form->addRow(QString(), _updateMode);

    auto* faultArea = new QWidget;
    auto* faultGrid = new QGridLayout(faultArea);
    faultGrid->setContentsMargins(0, 0, 0, 0);
    // Two check boxes per row: index / 2 gives the row and index % 2 the column, so the fifth
    // fault (index 4) lands in row 2, column 0.
    for (const SimulatedFault& fault : simulatedFaults()) {
        auto* box = new QCheckBox(QString::fromLatin1(fault.name));
        box->setObjectName(QStringLiteral("fault-%1").arg(QString::fromLatin1(fault.name)));
        const auto index = static_cast<int>(_faults.size());
        faultGrid->addWidget(box, index / 2, index % 2);
        _faults.push_back(box);
        // The fault is set on whichever printer is chosen when the box is toggled. showChosen
        // blocks this signal while it loads the boxes, so switching printers writes nothing back.
        connect(box, &QCheckBox::toggled, this, [this, set = fault.set](bool on) {
            if (const auto* printer = chosen()) {
                printer->printer->changeState(
                    [&set, on](sim::PrinterState& state) { set(state.update.faults, on); });
            }
        });
    }
    form->addRow(translated("Update Faults"), faultArea);
    _state->setObjectName(QStringLiteral("printerState"));
    _state->setWordWrap(true);
    form->addRow(translated("Printer State"), _state);

    auto* attach = addButton("Attach", "attachModel");
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(_modelChoice, 1);
    attachRow->addWidget(attach);
    form->addRow(translated("Another Printer"), attachRow);
    auto* scroller = new QScrollArea;
    scroller->setWidget(content);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    setWidget(scroller);

    // Wraps an action so that it runs only while a printer is chosen, and against the printer
    // chosen at the moment of the click.
    const auto withChosen = [this](auto action) {
        return [this, action] {
            if (const auto* printer = chosen()) {
                action(*printer);
            }
        };
    };
    connect(unplug, &QPushButton::clicked, this,
            withChosen([](const auto& printer) { printer.device->unplug(); }));
    connect(plugIn, &QPushButton::clicked, this,
            withChosen([](const auto& printer) { printer.device->plugBack(); }));
    connect(powerCycle, &QPushButton::clicked, this,
            withChosen([](const auto& printer) { printer.device->powerCycle(); }));
    connect(hold, &QPushButton::clicked, this, withChosen([](const auto& printer) {
                // Matches the tooltip: another application opens the printer and keeps it, with
                // the refuse answer.
                printer.device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse);
            }));
    connect(release, &QPushButton::clicked, this,
            withChosen([](const auto& printer) { printer.device->anotherApplicationReleases(); }));
    connect(setStatus, &QPushButton::clicked, this, withChosen([this](const auto& printer) {
                // Keeps only the text before the first space, so the entry "00500 …" and a bare
                // typed "00500" both give "00500".
                const QString code = _statusCode->currentText().section(QLatin1Char(' '), 0, 0);
                printer.printer->changeState(
                    [&code](sim::PrinterState& state) { state.statusCode = code; });
            }));
    connect(setFirmware, &QPushButton::clicked, this, withChosen([this](const auto& printer) {
                const QString version = _firmware->text().trimmed();
                printer.printer->changeState(
                    [&version](sim::PrinterState& state) { state.firmwareVersion = version; });
                // Refreshed at once, rather than at the next timer tick up to 500 ms later.
                showState();
            }));
    connect(_updateMode, &QCheckBox::toggled, this, [this](bool on) {
        if (const auto* printer = chosen()) {
            printer->printer->changeState(
                [on](sim::PrinterState& state) { state.updateMode = on; });
            showState();
        }
    });
    // Switching printers reloads every editor from the newly chosen printer.
    connect(_printerChoice, &QComboBox::currentIndexChanged, this, &SimulatorPanel::showChosen);
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &SimulatorPanel::showState);
    refresh->start(kStateRefreshMilliseconds);
    // When attaching fails, nothing is added. Otherwise selecting the new last item fires
    // currentIndexChanged, which shows the new printer.
    connect(attach, &QPushButton::clicked, this, [this] {
        if (auto printer = sim::attachSimulatedPrinter(*_bus, _modelChoice->currentText())) {
            addPrinter(std::move(*printer));
            _printerChoice->setCurrentIndex(_printerChoice->count() - 1);
        }
    });

    for (auto& printer : printers) {
        addPrinter(std::move(printer));
    }
    showChosen();
}

QPushButton* SimulatorPanel::addButton(const char* title, const char* objectName) {
    auto* button = new QPushButton(translated(title));
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

void SimulatorPanel::addPrinter(sim::SimulatedPrinterOnBus printer) {
    // The combo item and the vector entry are appended together, so combo index i always names
    // _printers[i]. chosen() relies on this.
    _printerChoice->addItem(describe(printer));
    _printers.push_back(std::move(printer));
}

// Null when the combo is empty (index -1) or the index falls outside _printers.
const sim::SimulatedPrinterOnBus* SimulatorPanel::chosen() const {
    const int index = _printerChoice->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= _printers.size()) {
        return nullptr;
    }
    return &_printers[static_cast<std::size_t>(index)];
}

void SimulatorPanel::showChosen() {
    const auto* printer = chosen();
    // With no printer chosen, a default-constructed state clears the editors.
    const sim::PrinterState state = printer ? printer->printer->state() : sim::PrinterState();
    _firmware->setText(state.firmwareVersion);
    // Blocked so that loading the value does not fire toggled, which would call changeState on the
    // printer.
    const QSignalBlocker blockMode(_updateMode);
    _updateMode->setChecked(state.updateMode);
    for (std::size_t index = 0; index < _faults.size(); ++index) {
        const QSignalBlocker blockFault(_faults[index]);
        _faults[index]->setChecked(simulatedFaults()[index].isSet(state.update.faults));
    }
    showState();
}

// Runs on the timer as well. It leaves the firmware field alone, so text being typed there stays,
// and only follows update mode, which the printer can change by itself.
void SimulatorPanel::showState() {
    const auto* printer = chosen();
    _state->setText(printer ? stateText(printer->printer->state()) : QString());
    if (printer) {
        // Blocked so the periodic refresh never writes the mode back through changeState.
        const QSignalBlocker blockMode(_updateMode);
        _updateMode->setChecked(printer->printer->state().updateMode);
    }
}
