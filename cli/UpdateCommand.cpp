#include "cli/UpdateCommand.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "cli/FirstContact.h"
#include "cli/InfoCommand.h"
#include "cli/ProgressLine.h"
#include "cli/Session.h"
#include "cli/UpdateAnswers.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ApplicationTermination.h"
#include "platform/ui/TextAlertPresenter.h"

using namespace std::chrono_literals;
using FirmwareUpdateProgress::Event;

namespace {

constexpr auto kSettleLimit = 60s;
// Longer than every limit of the update itself, which ends it first.
constexpr auto kUpdateLimit = 60min;

std::atomic<int> interrupts{0};

void countInterrupt(int /*signal*/) {
    interrupts.fetch_add(1);
}

void print(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

int failure(const QString& message) {
    print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(message));
    return kExitFailure;
}

// "installOlderFirmwareVersion" for this run only.
class AllowOlderFirmware {
  public:
    explicit AllowOlderFirmware(bool allow) : _allow(allow) {
        if (!_allow) {
            return;
        }
        auto& defaults = platform::UserDefaults::standard();
        _previous = defaults.objectForKey(kInstallOlderFirmwareVersionKey);
        defaults.setBool(true, kInstallOlderFirmwareVersionKey);
    }
    ~AllowOlderFirmware() {
        if (!_allow) {
            return;
        }
        auto& defaults = platform::UserDefaults::standard();
        if (_previous.isValid()) {
            defaults.setObject(_previous, kInstallOlderFirmwareVersionKey);
        } else {
            defaults.removeObject(kInstallOlderFirmwareVersionKey);
        }
    }
    AllowOlderFirmware(const AllowOlderFirmware&) = delete;
    AllowOlderFirmware& operator=(const AllowOlderFirmware&) = delete;

  private:
    bool _allow;
    QVariant _previous;
};

// The update's events as they arrive: printed, and the state of the update
// of each printer kept.
class UpdateFollower {
  public:
    UpdateFollower(bool json, bool inPlace)
        : _json(json), _line(stdout, inPlace && !json), _start(std::chrono::steady_clock::now()) {
        _subscription = platform::NotificationCenter::defaultCenter().addObserver(
            FirmwareUpdateProgress::kNotification, {},
            [this](const platform::Notification& notification) { take(notification.userInfo); });
    }

    std::optional<QString> firstPrinter() const { return _firstPrinter; }
    bool restarting() const { return _restarting; }
    std::optional<QString> ending() const { return _ending; }
    QString endingText() const { return _endingText; }
    void endLine() { _line.finish(); }

    // Counts the time on in a line drawn in place, while nothing happens.
    void tick() {
        if (_line.inPlace() && !_step.isEmpty() && !_ending &&
            std::chrono::steady_clock::now() - _drawn >= std::chrono::seconds(1)) {
            draw();
        }
    }

  private:
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

    void draw() {
        _drawn = std::chrono::steady_clock::now();
        _line.show(QStringLiteral("[%1 s] %2").arg(elapsed(), 6, 'f', 1).arg(_step));
    }

    void take(const QVariantMap& info) {
        const QString key = info.value(FirmwareUpdateProgress::kPrinterKey).toString();
        if (_firstPrinter && *_firstPrinter != key) {
            return;  // another printer's update, not the one followed
        }
        _firstPrinter = key;
        const QString event = info.value(FirmwareUpdateProgress::kEvent).toString();
        const QString text = info.value(FirmwareUpdateProgress::kText).toString();
        if (_json) {
            const QJsonObject line{{"elapsed", qRound(elapsed() * 10) / 10.0},
                                   {"event", event},
                                   {"printer", key},
                                   {"text", text}};
            print(stdout, QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) +
                              QLatin1Char('\n'));
        } else {
            _step =
                (event == QLatin1String("step") ? QString() : event + QStringLiteral(": ")) + text;
            draw();
        }
        if (event == FirmwareUpdateProgress::eventName(Event::restarting)) {
            _restarting = true;
        }
        if (FirmwareUpdateProgress::isEnding(event)) {
            _line.finish();
            _ending = event;
            _endingText = text;
            _restarting = false;
        }
    }

    bool _json;
    ProgressLine _line;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _drawn;
    QString _step;
    platform::Subscription _subscription;
    std::optional<QString> _firstPrinter;
    bool _restarting = false;
    std::optional<QString> _ending;
    QString _endingText;
};

// explained: whether the user has been told why printers may be missing.
std::shared_ptr<TBUSBPrinterTVK> chosenPrinter(const TBPrinters::PrinterList& printers,
                                               const std::optional<QString>& key, bool explained,
                                               QString& error) {
    std::vector<std::shared_ptr<TBUSBPrinterTVK>> family;
    for (const auto& printer : printers) {
        auto member = std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer);
        if (member && (!key || printer->keyUSBdevice().compare(*key, Qt::CaseInsensitive) == 0)) {
            family.push_back(member);
        }
    }
    if (family.empty()) {
        error =
            key ? QStringLiteral("no printer with the key %1").arg(*key) : noPrinterLine(explained);
        return nullptr;
    }
    if (family.size() > 1) {
        error = QStringLiteral("%1 printers found; name one with --printer KEY").arg(family.size());
        return nullptr;
    }
    return family.front();
}

}  // namespace

int runUpdate(const Invocation& invocation, const UpdateOptions& options) {
    const bool interactive = isatty(STDIN_FILENO) != 0;
    if (!options.yes && !interactive) {
        print(stderr, QStringLiteral("tbprinters-cli: update asks for the user's agreement; "
                                     "without a terminal, give --yes\n"));
        return kExitUsage;
    }
    const AllowOlderFirmware allowOlder(options.allowOlder);

    // Log lines on the same terminal would break a line drawn in place.
    UpdateFollower follower(invocation.json, isatty(STDOUT_FILENO) != 0 && !invocation.verbose);
    auto alerts = std::make_shared<platform::TextAlertPresenter>(std::cerr,
                                                                 options.yes ? nullptr : &std::cin);
    auto answers = std::make_shared<UpdateAnswers>();
    if (options.yes) {
        alerts->setAnswerer(
            [answers](const platform::AlertDescription& alert) { return answers->answer(alert); });
    }
    // The session, and with it the presenter's use, ends before the follower.
    alerts->setBeforeEachAlert([&follower] { follower.endLine(); });
    bool quit = false;
    platform::setTerminationHandler([&quit] { quit = true; });

    // Installed before discovery: a printer found in its update mode asks at once.
    Session session(invocation, alerts);
    if (!session.settle(kSettleLimit)) {
        return failure(QStringLiteral("the printers did not settle in time"));
    }
    const QStringList firstContact =
        firstContactLines(session.usbFailure(), session.printerProblems());
    for (const QString& line : firstContact) {
        print(stderr, QStringLiteral("tbprinters-cli: %1\n").arg(line));
    }
    if (!follower.firstPrinter()) {
        QString error;
        const auto printer =
            chosenPrinter(session.printers(), options.printerKey, !firstContact.isEmpty(), error);
        if (!printer) {
            platform::setTerminationHandler(nullptr);
            return failure(error);
        }
        printer->updateFirmware();
    }

    struct sigaction previous {};
    struct sigaction counting {};
    counting.sa_handler = countInterrupt;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGINT, &counting, &previous);
    interrupts = 0;
    bool warned = false;
    const bool ended = platform::runMainQueueUntil(
        [&] {
            follower.tick();
            if (follower.ending() || quit) {
                return true;
            }
            const int count = interrupts.load();
            if (count > 0 && (!follower.restarting() || count > 1)) {
                return true;
            }
            if (count == 1 && !warned) {
                warned = true;
                follower.endLine();
                print(stderr,
                      QStringLiteral("tbprinters-cli: the printer is in the middle of its update; "
                                     "quitting now can leave it in its firmware update mode. Press "
                                     "Ctrl-C again to quit anyway.\n"));
            }
            return false;
        },
        kUpdateLimit);
    sigaction(SIGINT, &previous, nullptr);
    platform::setTerminationHandler(nullptr);
    follower.endLine();

    if (!follower.ending()) {
        if (interrupts.load() > 0) {
            return failure(follower.restarting()
                               ? QStringLiteral("interrupted while the printer restarts; it may "
                                                "stay in its firmware update mode: run update "
                                                "again once it is back to finish the update")
                               : QStringLiteral("interrupted; the update did not finish"));
        }
        if (quit) {
            return failure(QStringLiteral("quit; the printer was not updated"));
        }
        return failure(ended ? QStringLiteral("the update ended without a result")
                             : QStringLiteral("the update did not finish in time"));
    }
    const QString ending = *follower.ending();
    if (ending == FirmwareUpdateProgress::eventName(Event::notNeeded)) {
        print(stdout, QStringLiteral("Firmware update not needed: the printer has firmware %1 "
                                     "installed.\n")
                          .arg(follower.endingText()));
        return kExitSuccess;
    }
    if (ending != FirmwareUpdateProgress::eventName(Event::succeeded)) {
        if (const auto reason = answers->gaveUpBecause()) {
            return failure(QStringLiteral("gave up: %1").arg(*reason));
        }
        return failure(QStringLiteral("the update %1: %2").arg(ending, follower.endingText()));
    }
    // What the printer reads back now, the new firmware and tables among it.
    session.settle(kSettleLimit);
    TBPrinters::PrinterList updated;
    for (const auto& printer : session.printers()) {
        if (printer->keyUSBdevice() == follower.firstPrinter()) {
            updated.push_back(printer);
        }
    }
    if (!invocation.json) {
        print(stdout, describePrinters(updated, false));
    }
    return kExitSuccess;
}
