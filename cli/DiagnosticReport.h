#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Classes/PrinterProblem.h"
#include "Classes/TBPrinters.h"
#include "cli/ReportArchive.h"

// What a technician needs to see what happened at a user's machine, in one
// archive: the version and the host, the printers attached, the update
// history with the updates' logs, the user defaults, the udev rule and the
// shipped files' check. Nothing else of the machine: no environment, and the
// home folder written "~".
struct ReportSubject {
    TBPrinters::PrinterList printers;
    std::vector<PrinterProblem> problems;
    std::optional<QString> usbFailure;
    // A device key or serial number: that printer's history and logs only.
    std::optional<QString> printer;
};

std::vector<ArchiveEntry> diagnosticReportEntries(const ReportSubject& subject);

// "tbprinters-report-<date>-<time>.tar.gz". The folder inside is always
// "tbprinters-report-<date>-<time>", whatever the file is called.
QString diagnosticReportFileName();

// The reason, when the archive cannot be written.
std::optional<QString> writeDiagnosticReport(const QString& filePath, const ReportSubject& subject);
