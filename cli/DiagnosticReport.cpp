/*
 * Collects a diagnostic report as named byte arrays and writes them into a .tar.gz.
 * diagnosticReportEntries builds the README, version, printers, history, logs, defaults, udev and
 * check-files entries, narrowing the history and logs to one printer when one is asked for. It
 * then writes the home folder as "~" in every entry. lastPartOfRegularFile bounds each file it
 * copies and answers nothing for anything but a regular file. Log files are opened without
 * following a final symbolic link, while the defaults file may be one.
 */
#include "cli/DiagnosticReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Classes/TBUSBPrinter.h"
#include "Version.h"
#include "cli/FileCommands.h"
#include "cli/FirstContact.h"
#include "cli/HistoryCommand.h"
#include "cli/InfoCommand.h"
#include "cli/PrinterChoice.h"
#include "history/ReportText.h"
#include "history/UpdateHistory.h"
#include "history/UpdateLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/InertText.h"
#include "support/KOVRIN_Log.h"
#include "support/KOVRIN_NSObjectAdditions.h"

namespace {

// Where udev looks for rules, in its order.
const char* const kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                    "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                    "/lib/udev/rules.d"};
// Looked for under this name in each of kRuleFolders.
const QString kRuleName = QStringLiteral("70-tbprinters.rules");

// %1 takes " of the printer KEY" or nothing; TB_VERSION is joined to the literal at compile time.
const QString kReadme = QStringLiteral(
    "A diagnostic report of tbprinters " TB_VERSION
    ", to send to whoever helps with the printers.\n"
    "\n"
    "README.txt          this file\n"
    "version.txt         the program's version and path, and the start-up information\n"
    "                    with the host's\n"
    "printers.json       the printers attached when the report was made (info --json)\n"
    "history.json        the update history%1 (history --json)\n"
    "logs/               the logs of those updates, one file each\n"
    "defaults.json       the user defaults\n"
    "udev.txt            the udev rule found on this machine and whether each attached\n"
    "                    printer may be opened\n"
    "check-files.json    the check of the shipped update files (check-files --json)\n"
    "\n"
    "Nothing else of the machine is in it: no environment variables, and the home\n"
    "folder is written \"~\". Text that came from a printer is escaped in the text\n"
    "files and kept exact in the JSON files.\n");

// A log or a settings file in the report is at most its last mebibyte: a
// runaway log does not make the report as large.
constexpr qint64 kLargestReportedFile = 1024 * 1024;

// refuse adds O_NOFOLLOW, so the open fails when the path's last component is a symbolic link.
enum class Link { follow, refuse };

// The file's last kLargestReportedFile bytes, marked when cut; none for
// anything but a regular file (a device, a pipe) or what cannot be read.
std::optional<QByteArray> lastPartOfRegularFile(const QString& path, Link link) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then rejects it as not
    // regular.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == Link::refuse ? O_NOFOLLOW : 0);
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0) {
        return std::nullopt;
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor from here on, so the later early returns
    // close it through file; only a failed open is closed by hand.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    struct stat status {};
    // fstat checks the descriptor already opened, so the file tested is the one read.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    QByteArray cut;
    // For a 3 MiB file: leftOut = 3145728 − 1048576 = 2097152, the read starts there, and the
    // marker tells that 2097152 bytes are left out.
    if (status.st_size > kLargestReportedFile) {
        const qint64 leftOut = status.st_size - kLargestReportedFile;
        if (!file.seek(leftOut)) {
            return std::nullopt;
        }
        cut = QStringLiteral("[the first %1 bytes of this file are left out]\n")
                  .arg(leftOut)
                  .toUtf8();
    }
    // Reading at most kLargestReportedFile bounds the entry even if the file grew after fstat.
    const QByteArray data = file.read(kLargestReportedFile);
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return cut + data;
}

QByteArray versionText() {
    // "(unknown)" stands in when the program's own path cannot be found.
    const QString program =
        KOVRIN_NSObjectAdditions::pathToSelf().value_or(QStringLiteral("(unknown)"));
    // The start-up information holds the host's.
    return (QStringLiteral("tbprinters " TB_VERSION "\nprogram: %1\n\n%2\n")
                .arg(ReportText::homeAsTilde(program), KOVRIN_Log::startupInfo()))
        .toUtf8();
}

QByteArray udevText(const ReportSubject& subject) {
    QString text = QStringLiteral("udev rule:\n");
    bool found = false;
    // The first one found is the one udev reads.
    for (const char* folder : kRuleFolders) {
        QFile rule(QLatin1String(folder) + QLatin1Char('/') + kRuleName);
        if (!rule.open(QIODevice::ReadOnly)) {
            continue;
        }
        found = true;
        text += QStringLiteral("  %1\n").arg(rule.fileName());
        // Each line is made inert and indented four spaces; a rule ending in a newline gives one
        // last empty indented line.
        for (const QString& line : QString::fromUtf8(rule.readAll()).split(QLatin1Char('\n'))) {
            text += QStringLiteral("    ") + inertText(line) + QLatin1Char('\n');
        }
        break;
    }
    if (!found) {
        text +=
            QStringLiteral("  none: no %1 in %2\n")
                .arg(kRuleName, QStringList{std::begin(kRuleFolders), std::end(kRuleFolders)}.join(
                                    QStringLiteral(", ")));
    }
    text += QStringLiteral("\nattached printers:\n");
    // Every printer the subject lists gets this line; printers with problems appear through the
    // first-contact lines below.
    for (const auto& printer : subject.printers) {
        text += QStringLiteral("  %1 %2: may be opened\n")
                    .arg(printer->keyUSBdevice(),
                         inertText(printer->model().value_or(QStringLiteral("?"))));
    }
    for (const QString& line : firstContactLines(subject.usbFailure, subject.problems)) {
        text += QStringLiteral("  ") + inertText(line) + QLatin1Char('\n');
    }
    // "none" is written only when there are no printers, no problems and no USB failure.
    if (subject.printers.empty() && subject.problems.empty() && !subject.usbFailure) {
        text += QStringLiteral("  none\n");
    }
    return text.toUtf8();
}

QByteArray defaultsText() {
    // A missing, unreadable or non-regular defaults file gives an empty JSON object.
    return lastPartOfRegularFile(platform::UserDefaults::standard().filePath(), Link::follow)
        .value_or(QByteArray("{}\n"));
}

QByteArray checkFilesText() {
    // check-files runs in this process with JSON output, and only its standard output is kept.
    Invocation checkFiles;
    checkFiles.command = QStringLiteral("check-files");
    checkFiles.json = true;
    return fileCommandOutput(checkFiles).standardOutput.toUtf8();
}

}  // namespace

std::vector<ArchiveEntry> diagnosticReportEntries(const ReportSubject& subject) {
    std::vector<history::Attempt> attempts = history::UpdateHistory::shared()->attempts();
    QStringList logs;
    if (subject.printer) {
        // With a printer, only the attempts namesAttempt matches to it stay, and only their log
        // files, each once even when attempts share one.
        std::erase_if(attempts, [&subject](const history::Attempt& attempt) {
            return !namesAttempt(*subject.printer, attempt);
        });
        for (const history::Attempt& attempt : attempts) {
            if (!attempt.logFile.isEmpty() && !logs.contains(attempt.logFile)) {
                logs << attempt.logFile;
            }
        }
    } else {
        // Without a printer, every log UpdateLog knows goes in.
        logs = UpdateLog::logFiles();
    }
    const QString of =
        subject.printer ? QStringLiteral(" of the printer %1").arg(*subject.printer) : QString();

    std::vector<ArchiveEntry> entries{
        {QStringLiteral("README.txt"), kReadme.arg(inertText(of)).toUtf8()},
        {QStringLiteral("version.txt"), versionText()},
        {QStringLiteral("printers.json"),
         describePrinters(subject.printers, true, subject.problems).toUtf8()},
        {QStringLiteral("history.json"), attemptsJson(attempts).toUtf8()},
    };
    for (const QString& path : logs) {
        // Logs that cannot be read or are not regular files are left out, and each one is named in
        // the archive by its file name alone.
        if (auto log = lastPartOfRegularFile(path, Link::refuse)) {
            entries.push_back(
                {QStringLiteral("logs/") + QFileInfo(path).fileName(), *std::move(log)});
        }
    }
    entries.push_back({QStringLiteral("defaults.json"), defaultsText()});
    entries.push_back({QStringLiteral("udev.txt"), udevText(subject)});
    entries.push_back({QStringLiteral("check-files.json"), checkFilesText()});
    // Whatever names a file under the home folder names it from "~", the user's name unsaid.
    const QString home = QDir::homePath();
    // The replacement works on bytes in every entry, JSON included, and needs the trailing slash:
    // with home /home/x, "/home/x/a" becomes "~/a" while "/home/xy" stays.
    if (home != QLatin1String("/")) {
        for (ArchiveEntry& entry : entries) {
            entry.content.replace(QFile::encodeName(home + QLatin1Char('/')), "~/");
        }
    }
    return entries;
}

namespace {

// Local time to the second, in yyyyMMdd-HHmmss.
QString reportName() {
    return QStringLiteral("tbprinters-report-%1")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

}  // namespace

// The stem of reportName with the archive's extension.
QString diagnosticReportFileName() {
    return reportName() + QStringLiteral(".tar.gz");
}

// The folder inside the archive gets a fresh reportName, whatever filePath is called.
std::optional<QString> writeDiagnosticReport(const QString& filePath,
                                             const ReportSubject& subject) {
    // Never the output's name: whatever it is, the members stay in a folder
    // of a safe name where they are unpacked.
    return writeTarGz(filePath, reportName(), diagnosticReportEntries(subject));
}
