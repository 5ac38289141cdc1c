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

// The state one printer of --simulate starts in; none, with the error set,
// for a bad model, key or value.
std::optional<sim::PrinterState> simulatedPrinterState(const QString& printer, QString& error);

// The states of the printers of --simulate, in order. A model that appears
// more than once gets a serial number of its own for each further printer,
// unless one was given.
std::vector<sim::PrinterState> simulatedPrinterStates(const QStringList& printers);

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
