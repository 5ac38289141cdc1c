#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "sim/printer/PrinterState.h"

// The comma-separated printers of --simulate, each "MODEL[:key=value...]"
// with a model the simulator knows and keys it takes; none, with the error
// naming the bad part, otherwise.
std::optional<QStringList> parseSimulatedModels(const QString& value, QString& error);

// One printer of --simulate: the state it starts in, and whether the user
// may not open it (no-access), as without the udev rule.
struct SimulatedPrinterSetup {
    sim::PrinterState state;
    bool noAccess = false;
};

// The setup of one printer of --simulate; none, with the error set, for a
// bad model, key or value.
std::optional<SimulatedPrinterSetup> simulatedPrinterSetup(const QString& printer, QString& error);

// The setups of the printers of --simulate, in order. A model that appears
// more than once gets a serial number of its own for each further printer,
// unless one was given.
std::vector<SimulatedPrinterSetup> simulatedPrinterSetups(const QStringList& printers);

// An update fault by the name --simulate and the simulator panel give it.
struct SimulatedFault {
    const char* name;
    std::function<void(sim::UpdateFaults&, bool on)> set;
    std::function<bool(const sim::UpdateFaults&)> isSet;
};
const std::vector<SimulatedFault>& simulatedFaults();

// "--simulate needs a list of models": for a missing value too.
QString simulatedModelsMissingText();

// The keys and fault names of --simulate, for --help: indented lines.
QString simulatedPrinterKeysText();
