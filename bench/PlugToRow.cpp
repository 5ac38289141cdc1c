// Plug to row on a real USB stack, run in the kernel guest by
// bench/kernel-figures (as root, so the kernel's announcements can be
// heard). One printer is plugged in after this prints "ready".
//   plug_to_row window       the window, offscreen, already open: from the
//                            kernel's announcement of the printer to its row
//                            holding firmware and status
//   plug_to_row cli CLI      `CLI --json info` run at the announcement, and
//                            again until it shows firmware and status
//   plug_to_row attached CLI `CLI --json info` of a printer already attached:
//                            the program's own time to compare with
// Prints the milliseconds measured on standard output.

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>

#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinter.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/WindowBackend.h"
#include "frontend/UsbBackend.h"
#include "tests/common/OwnUserFolders.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUsage = 2;
constexpr auto kLimit = std::chrono::seconds(60);
constexpr int kAttachedRuns = 3;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The kernel's announcements of devices, as udev hears them.
class Announcements {
  public:
    Announcements() {
        _socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;
        if (_socket >= 0 &&
            bind(_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(std::exchange(_socket, -1));
        }
    }
    ~Announcements() {
        if (_socket >= 0) {
            close(_socket);
        }
    }
    Announcements(const Announcements&) = delete;
    Announcements& operator=(const Announcements&) = delete;

    int socket() const { return _socket; }

    // Reads one announcement; true if it is a USB device being added.
    bool readDeviceAdded() const {
        QByteArray message(8192, Qt::Uninitialized);
        const ssize_t read =
            recv(_socket, message.data(), static_cast<std::size_t>(message.size()), 0);
        if (read <= 0) {
            return false;
        }
        message.truncate(read);
        return message.startsWith("add@") && message.split('\0').contains("DEVTYPE=usb_device");
    }

  private:
    int _socket = -1;
};

bool infoShowsFirmwareAndStatus(const QByteArray& output) {
    const QJsonArray printers = QJsonDocument::fromJson(output).array();
    return printers.size() == 1 && printers[0].toObject().value("firmwareVersion").isString() &&
           printers[0].toObject().value("printerStatus").isString();
}

bool runInfo(const QString& cli) {
    QProcess info;
    info.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    info.start(cli, {QStringLiteral("--json"), QStringLiteral("info")});
    return info.waitForFinished(60'000) && infoShowsFirmwareAndStatus(info.readAllStandardOutput());
}

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

int windowPlugToRow(const Announcements& announcements) {
    UsbBackend backend{QStringList()};
    AppDelegate delegate;
    MainWindow& window = delegate.window();
    connectWindowToBackend(window, backend);
    delegate.applicationDidFinishLaunching();
    window.show();

    std::optional<Clock::time_point> announced;
    QSocketNotifier heard(announcements.socket(), QSocketNotifier::Read);
    QObject::connect(&heard, &QSocketNotifier::activated, [&] {
        if (announcements.readDeviceAdded() && !announced) {
            announced = Clock::now();
        }
    });
    std::optional<double> rowAfterMs;
    const auto start = Clock::now();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto printers = delegate.controller()->printers();
        if (announced && printers.size() == 1 && printers.front()->firmwareVersion() &&
            printers.front()->printerStatus()) {
            rowAfterMs = millisecondsSince(*announced);
            QCoreApplication::exit(0);
        } else if (Clock::now() - start > kLimit) {
            QCoreApplication::exit(1);
        }
    });
    tick.start(0);
    QTimer::singleShot(0, ready);
    QApplication::exec();
    if (!rowAfterMs) {
        std::fprintf(stderr, "plug_to_row: no row with firmware and status\n");
        return 1;
    }
    std::printf("%.0f\n", *rowAfterMs);
    return 0;
}

int cliPlugToRow(const Announcements& announcements, const QString& cli) {
    ready();
    const auto start = Clock::now();
    while (!announcements.readDeviceAdded()) {
        if (Clock::now() - start > kLimit) {
            return 1;
        }
    }
    const auto announced = Clock::now();
    int runs = 1;
    while (!runInfo(cli)) {
        if (Clock::now() - announced > kLimit) {
            std::fprintf(stderr, "plug_to_row: info never showed firmware and status\n");
            return 1;
        }
        ++runs;
    }
    std::printf("%.0f\n", millisecondsSince(announced));
    std::fprintf(stderr, "plug_to_row: info ran %d times\n", runs);
    return 0;
}

int attachedInfo(const QString& cli) {
    double fastestMs = 0;
    for (int run = 0; run < kAttachedRuns; ++run) {
        const auto start = Clock::now();
        if (!runInfo(cli)) {
            std::fprintf(stderr, "plug_to_row: info does not show the attached printer\n");
            return 1;
        }
        const double took = millisecondsSince(start);
        fastestMs = run == 0 ? took : std::min(fastestMs, took);
    }
    std::printf("%.0f\n", fastestMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's folders in a fresh one, so no earlier run's history or
    // settings take part.
    const QTemporaryDir home;
    useOwnUserFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString mode = arguments.value(0);
    if (mode == u"attached" && arguments.size() == 2) {
        return attachedInfo(arguments[1]);
    }
    const Announcements announcements;
    if (announcements.socket() < 0) {
        std::fprintf(stderr, "plug_to_row: the kernel's announcements cannot be heard\n");
        return 1;
    }
    if (mode == u"window" && arguments.size() == 1) {
        return windowPlugToRow(announcements);
    }
    if (mode == u"cli" && arguments.size() == 2) {
        return cliPlugToRow(announcements, arguments[1]);
    }
    std::fprintf(stderr, "usage: plug_to_row window | cli CLI | attached CLI\n");
    return kUsage;
}
