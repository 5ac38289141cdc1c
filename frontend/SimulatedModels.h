#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The comma-separated models of --simulate, each one the simulator knows;
// none, with the error set, otherwise.
std::optional<QStringList> parseSimulatedModels(const QString& value, QString& error);

// "--simulate needs a list of models": for a missing value too.
QString simulatedModelsMissingText();
