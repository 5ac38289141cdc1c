#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "cli/DiagnosticReport.h"

class QWidget;

// Help > Save Diagnostic Report… and the failed update's button: a file
// dialog over the window asks where, then the report is written there, the
// same archive as tbprinters-cli report writes.
class DiagnosticReportSaver final : public QObject {
    Q_OBJECT

  public:
    // What the report is made of when the user has chosen the file.
    using Subject = std::function<ReportSubject()>;

    DiagnosticReportSaver(QWidget* window, Subject subject);

    // The printers' logs, or the one printer's (a device key) only.
    void save(const std::optional<QString>& printer = std::nullopt);
    // The dialog while it is open.
    QFileDialog* dialog() const { return _dialog; }

    static inline const QString kDialogName = QStringLiteral("saveDiagnosticReportDialog");

  signals:
    // After the archive was written, or the user told why it was not.
    void finished(const QString& path, bool written);

  private:
    void write(const QString& path, const std::optional<QString>& printer);

    QPointer<QWidget> _window;
    const Subject _subject;
    QPointer<QFileDialog> _dialog;
};
