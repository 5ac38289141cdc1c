/*
 * Runs a cupsd of its own out of a temporary folder. writeConfiguration lays out the folder, links
 * the server's helper programs and writes both configuration files; start launches cupsd on them
 * and polls until lpstat gets an answer on the private socket; stop ends it, gently first and then
 * by force. runTool sets CUPS_SERVER to the socket for each print tool, so the readiness check and
 * queueNames reach this scheduler alone. The destructor calls stop before the members, the folder
 * among them, are destroyed.
 */
#include "PrivateCupsScheduler.h"

#include <sys/prctl.h>

#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

namespace {

// Milliseconds. start spends the start limit twice, once on the launch and once on the wait for an
// answer.
constexpr int kStartLimitMs = 30000;
constexpr int kStopLimitMs = 10000;
constexpr int kToolLimitMs = 30000;

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");

// Backends the queues' device URIs name. Nothing is ever printed, so each
// is a program that would fail; the installed usb backend runs only as
// root, which would refuse usb:// queues to a scheduler run by a user.
const QStringList kBackends = {QStringLiteral("usb"), QStringLiteral("ipp"),
                               QStringLiteral("socket")};

// True only when the file opened and the byte count written equals the UTF-8 size of the text.
bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

}  // namespace

// QTemporaryDir replaces XXXXXX with a unique name; a failed creation is reported later by
// writeConfiguration through isValid.
PrivateCupsScheduler::PrivateCupsScheduler() : _folder(QDir::tempPath() + "/tbcups-XXXXXX") {}

PrivateCupsScheduler::~PrivateCupsScheduler() {
    stop();
}

// Joins name under the temporary folder, so "etc" becomes <folder>/etc.
QString PrivateCupsScheduler::path(const QString& name) const {
    return _folder.filePath(name);
}

QString PrivateCupsScheduler::socketPath() const {
    return path(QStringLiteral("cups.sock"));
}

bool PrivateCupsScheduler::writeConfiguration(QString& error) const {
    if (!_folder.isValid()) {
        error = QStringLiteral("no temporary folder: %1").arg(_folder.errorString());
        return false;
    }
    QDir folder(_folder.path());
    // mkpath makes parents too, so "bin/backend" also creates the bin folder the links below go
    // into.
    for (const char* name : {"etc", "state", "cache", "log", "spool", "tmp", "bin/backend"}) {
        if (!folder.mkpath(QString::fromLatin1(name))) {
            error = QStringLiteral("cannot make %1").arg(path(QString::fromLatin1(name)));
            return false;
        }
    }
    // The server's own programs, with the private backends in place of the system's.
    for (const char* name : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"}) {
        // ServerBin names this bin folder, so cupsd finds its helpers through these links and its
        // backends in bin/backend.
        QFile::link(QStringLiteral("/usr/lib/cups/") + QString::fromLatin1(name),
                    path(QStringLiteral("bin/") + QString::fromLatin1(name)));
    }
    for (const QString& backend : kBackends) {
        // Each backend is /bin/false, so any job sent to a queue fails at once.
        QFile::link(QStringLiteral("/bin/false"), path(QStringLiteral("bin/backend/") + backend));
    }
    // QString::arg fills every %1, so one call puts all these paths under the folder.
    const QString files = QStringLiteral(
                              "ServerRoot %1/etc\n"
                              "ServerBin %1/bin\n"
                              "StateDir %1/state\n"
                              "CacheDir %1/cache\n"
                              "RequestRoot %1/spool\n"
                              "TempDir %1/tmp\n"
                              "ErrorLog %1/log/error_log\n"
                              "AccessLog %1/log/access_log\n"
                              "PageLog %1/log/page_log\n"
                              "Printcap %1/state/printcap\n")
                              .arg(_folder.path());
    // No authentication: the socket is reachable only through the private folder.
    const QString server = QStringLiteral(
                               "Listen %1\n"
                               "LogLevel info\n"
                               "Browsing No\n"
                               "WebInterface No\n"
                               "DefaultAuthType None\n"
                               "<Location />\n"
                               "  Order allow,deny\n"
                               "  Allow all\n"
                               "</Location>\n"
                               "<Policy default>\n"
                               "  JobPrivateAccess all\n"
                               "  JobPrivateValues none\n"
                               "  SubscriptionPrivateAccess all\n"
                               "  SubscriptionPrivateValues none\n"
                               "  <Limit All>\n"
                               "    Order deny,allow\n"
                               "  </Limit>\n"
                               "</Policy>\n")
                               .arg(socketPath());
    // Both files go into etc, the ServerRoot; if the first write fails, the second is not tried.
    if (!writeFile(path(QStringLiteral("etc/cups-files.conf")), files) ||
        !writeFile(path(QStringLiteral("etc/cupsd.conf")), server)) {
        error = QStringLiteral("cannot write the configuration in %1").arg(path("etc"));
        return false;
    }
    return true;
}

// Gives std::nullopt once cupsd answers, or a message saying why it did not.
std::optional<QString> PrivateCupsScheduler::start() {
    if (!QFile::exists(kCupsd)) {
        return QStringLiteral("%1 is missing; scripts/bootstrap installs the cups package")
            .arg(kCupsd);
    }
    QString error;
    if (!writeConfiguration(error)) {
        return error;
    }
    // Merged channels make the readAll below hold both the standard output and the error output of
    // a cupsd that ended.
    _cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies on the way still takes its scheduler with it.
    _cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -f keeps cupsd in the foreground, so QProcess follows the server itself; -c and -s name the
    // two files just written.
    _cupsd.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), path("etc/cupsd.conf"),
                          QStringLiteral("-s"), path("etc/cups-files.conf")});
    if (!_cupsd.waitForStarted(kStartLimitMs)) {
        return QStringLiteral("cupsd did not start: %1").arg(_cupsd.errorString());
    }
    // Ready once it answers on its socket; "lpstat -r" asks exactly that.
    const QDeadlineTimer deadline(kStartLimitMs);
    // Each round checks for an exit, then for an answer, then waits up to 50 ms; the wait returns
    // early if cupsd ends, and the next round reports it.
    while (!deadline.hasExpired()) {
        if (_cupsd.state() == QProcess::NotRunning) {
            return QStringLiteral("cupsd ended (%1): %2\n%3")
                .arg(_cupsd.exitCode())
                .arg(QString::fromLocal8Bit(_cupsd.readAll()), errorLog());
        }
        // Only a normal exit with code 0 counts, since runTool leaves exitCode at -1 after a
        // time-out or crash.
        if (QFile::exists(socketPath()) &&
            runTool(QStringLiteral("lpstat"), {"-r"}).exitCode == 0) {
            return std::nullopt;
        }
        _cupsd.waitForFinished(50);
    }
    return QStringLiteral("cupsd did not answer within %1 ms\n%2")
        .arg(kStartLimitMs)
        .arg(errorLog());
}

void PrivateCupsScheduler::stop() {
    // Covers a start that failed before launching and a second call.
    if (_cupsd.state() == QProcess::NotRunning) {
        return;
    }
    _cupsd.terminate();
    // SIGKILL only after the stop limit passes, followed by one more wait of the same length.
    if (!_cupsd.waitForFinished(kStopLimitMs)) {
        _cupsd.kill();
        _cupsd.waitForFinished(kStopLimitMs);
    }
}

PrivateCupsScheduler::ToolResult PrivateCupsScheduler::runTool(const QString& program,
                                                               const QStringList& arguments) const {
    QProcess tool;
    // LC_ALL=C keeps the tools' messages in one language for tests to match.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    ToolResult result;
    // Also false when the program never started; errors then holds QProcess's reason, output stays
    // empty and exitCode stays -1.
    if (!tool.waitForFinished(kToolLimitMs)) {
        tool.kill();
        tool.waitForFinished();
        result.errors = tool.errorString();
        return result;
    }
    result.output = tool.readAllStandardOutput();
    result.errors = QString::fromLocal8Bit(tool.readAllStandardError());
    // After a crash exitCode stays -1, which tells it apart from any real exit code.
    if (tool.exitStatus() == QProcess::NormalExit) {
        result.exitCode = tool.exitCode();
    }
    return result;
}

QStringList PrivateCupsScheduler::queueNames() const {
    // "lpstat -e": one destination name a line, nothing else.
    const ToolResult listed = runTool(QStringLiteral("lpstat"), {QStringLiteral("-e")});
    // SkipEmptyParts drops the empty piece after the last newline, so a failed or empty listing
    // gives an empty list; sorting makes the order independent of the server.
    QStringList names =
        QString::fromLocal8Bit(listed.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QString PrivateCupsScheduler::errorLog() const {
    QFile log(path(QStringLiteral("log/error_log")));
    // Empty when cupsd has not written the log yet.
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}
