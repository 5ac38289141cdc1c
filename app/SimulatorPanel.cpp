#include "app/SimulatorPanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPushButton>

#include "platform/foundation/Bundle.h"
#include "protocol/StatusText.h"
#include "sim/ModelIdentities.h"

using platform::localized;

namespace {

QString translated(const char* english) {
    return localized(QString::fromUtf8(english));
}

// The codes worth trying by hand; any other can be typed in.
const char* const kStatusCodes[] = {"00000", "00001", "00500", "00900", "01000", "01010",
                                    "01100", "01200", "01300", "01500", "02300", "03000"};

QString describe(const sim::SimulatedPrinterOnBus& printer) {
    const sim::PrinterState state = printer.printer->state();
    return QStringLiteral("%1 %2 (%3)")
        .arg(state.model, state.serialNumber)
        .arg(printer.device->locationId(), 8, 16, QLatin1Char('0'));
}

}  // namespace

SimulatorPanel::SimulatorPanel(std::shared_ptr<sim::SimulatedUsbBus> bus,
                               std::vector<sim::SimulatedPrinterOnBus> printers, QWidget* parent)
    : QDockWidget(translated("Simulator"), parent),
      _bus(std::move(bus)),
      _printerChoice(new QComboBox),
      _statusCode(new QComboBox),
      _modelChoice(new QComboBox) {
    setObjectName(QStringLiteral("simulatorPanel"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    _printerChoice->setObjectName(QStringLiteral("simulatedPrinter"));
    _statusCode->setObjectName(QStringLiteral("statusCode"));
    _statusCode->setEditable(true);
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

    auto* attach = addButton("Attach", "attachModel");
    auto* attachRow = new QHBoxLayout;
    attachRow->addWidget(_modelChoice, 1);
    attachRow->addWidget(attach);
    form->addRow(translated("Another Printer"), attachRow);
    setWidget(content);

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
                printer.device->anotherApplicationOpens(sim::SimulatedDevice::SeizeAnswer::refuse);
            }));
    connect(release, &QPushButton::clicked, this,
            withChosen([](const auto& printer) { printer.device->anotherApplicationReleases(); }));
    connect(setStatus, &QPushButton::clicked, this, withChosen([this](const auto& printer) {
                const QString code = _statusCode->currentText().section(QLatin1Char(' '), 0, 0);
                printer.printer->changeState(
                    [&code](sim::PrinterState& state) { state.statusCode = code; });
            }));
    connect(attach, &QPushButton::clicked, this, [this] {
        if (auto printer = sim::attachSimulatedPrinter(*_bus, _modelChoice->currentText())) {
            addPrinter(std::move(*printer));
            _printerChoice->setCurrentIndex(_printerChoice->count() - 1);
        }
    });

    for (auto& printer : printers) {
        addPrinter(std::move(printer));
    }
}

QPushButton* SimulatorPanel::addButton(const char* title, const char* objectName) {
    auto* button = new QPushButton(translated(title));
    button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

void SimulatorPanel::addPrinter(sim::SimulatedPrinterOnBus printer) {
    _printerChoice->addItem(describe(printer));
    _printers.push_back(std::move(printer));
}

const sim::SimulatedPrinterOnBus* SimulatorPanel::chosen() const {
    const int index = _printerChoice->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= _printers.size()) {
        return nullptr;
    }
    return &_printers[static_cast<std::size_t>(index)];
}
