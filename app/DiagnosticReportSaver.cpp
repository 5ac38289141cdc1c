/*
 * Shows one window-modal save dialog at a time. When a file is chosen, the report subject is taken
 * from the callback, given the printer filter, and written as an archive. The outcome is reported
 * both as an alert and through finished.
 */
#include "app/DiagnosticReportSaver.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertPresenter.h"

using platform::localized;

DiagnosticReportSaver::DiagnosticReportSaver(QWidget* window, Subject subject)
    : QObject(window), _window(window), _subject(std::move(subject)) {}

void DiagnosticReportSaver::save(const std::optional<QString>& printer) {
    // A request made while the dialog is open only brings it forward; the later request's printer
    // is dropped.
    if (_dialog) {
        _dialog->raise();
        return;
    }
    // Falls back to the home folder when there is no Documents folder or it does not exist.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    _dialog = new QFileDialog(_window, localized(QStringLiteral("Save Diagnostic Report")),
                              folder + QLatin1Char('/') + diagnosticReportFileName(),
                              localized(QStringLiteral("Compressed archives (*.tar.gz)")));
    _dialog->setObjectName(kDialogName);
    _dialog->setAcceptMode(QFileDialog::AcceptSave);
    _dialog->setDefaultSuffix(QStringLiteral("tar.gz"));
    // The same dialog on every desktop, and one that can be found by its name.
    _dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Deleted on close, the dialog leaves the QPointer null, so the next save opens a fresh one.
    _dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog->setWindowModality(Qt::WindowModal);
    connect(_dialog, &QFileDialog::fileSelected, this,
            [this, printer](const QString& path) { write(path, printer); });
    _dialog->open();
}

void DiagnosticReportSaver::write(const QString& path, const std::optional<QString>& printer) {
    // The subject is built when the file is chosen, not when save was called, so it holds the
    // printers as they are at writing time.
    ReportSubject subject = _subject();
    subject.printer = printer;
    // No value means the archive was written; a value is the reason it was not, shown after the
    // native path.
    const std::optional<QString> failed = writeDiagnosticReport(path, subject);
    platform::AlertDescription alert;
    if (failed) {
        alert.title = localized(QStringLiteral("The diagnostic report could not be saved"));
        alert.message = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), *failed);
    } else {
        alert.title = localized(QStringLiteral("The diagnostic report is saved"));
        alert.message = localized(QStringLiteral("Send %1 to whoever helps you with the printers."))
                            .arg(QDir::toNativeSeparators(path));
        alert.style = platform::AlertStyle::informational;
    }
    platform::presentAlert(alert);
    emit finished(path, !failed);
}
