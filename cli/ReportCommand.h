#pragma once

#include "cli/CommandLine.h"

// report [--printer KEY|SERIAL] [-o FILE]: the diagnostic report, written to
// FILE or to a new tbprinters-report-<date>-<time>.tar.gz here.
int runReport(const Invocation& invocation);

// The line a failed update's message ends with: the command that gathers
// what happened, for whoever helps; empty for a printer another program is
// updating.
QString reportSuggestion(const QString& printerKey, const QString& printerName);
