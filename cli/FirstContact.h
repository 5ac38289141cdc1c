#pragma once

#include <QJsonObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "Classes/PrinterProblem.h"

// What the command line says when it has nothing to show or nothing it may
// touch: USB out of reach, and each family printer attached but not listed,
// one line each for standard error (without the program's name).
QStringList firstContactLines(const std::optional<QString>& usbFailure,
                              const std::vector<PrinterProblem>& problems);

// The line for a command that found no printer to show or act on; it says
// how to attach one when nothing else explains why.
QString noPrinterLine(bool explained);

// A printer that cannot be listed, for --json: its key, model, USB place and
// "problem" ("no-access" or "not-admitted").
QJsonObject unlistedPrinterObject(const PrinterProblem& problem);
