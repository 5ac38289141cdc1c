#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A print scheduler (cupsd) of the test's own: its configuration, state and
// socket live in a temporary folder, it needs no root and leaves the
// machine's print queues alone. The scheduler stops with this object.
class PrivateCupsScheduler {
  public:
    PrivateCupsScheduler();
    ~PrivateCupsScheduler();
    PrivateCupsScheduler(const PrivateCupsScheduler&) = delete;
    PrivateCupsScheduler& operator=(const PrivateCupsScheduler&) = delete;

    // Starts cupsd and waits until it answers; why not, when it does not.
    std::optional<QString> start();

    // What CUPS_SERVER must name for the print tools to reach this scheduler.
    QString socketPath() const;

    // Runs one of the print tools (lpadmin, lpstat) against this scheduler.
    struct ToolResult {
        int exitCode = -1;
        QByteArray output;
        QString errors;
    };
    ToolResult runTool(const QString& program, const QStringList& arguments) const;

    // The names of the queues this scheduler has.
    QStringList queueNames() const;

    // The scheduler's error log, for failure messages.
    QString errorLog() const;

  private:
    QString path(const QString& name) const;
    bool writeConfiguration(QString& error) const;
    void stop();

    QTemporaryDir _folder;
    QProcess _cupsd;
};
