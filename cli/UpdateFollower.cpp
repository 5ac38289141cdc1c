#include "cli/UpdateFollower.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "Classes/FirmwareUpdateProgress.h"
#include "cli/FailureAdvice.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"

using FirmwareUpdateProgress::Event;

namespace {

// Where lines are not drawn in place, how often a line says a printer is still awaited.
constexpr std::chrono::seconds kWaitSaidEvery{15};

}  // namespace

QString eventText(const QString& event) {
    // The translation table holds the event and result names as they are.
    return platform::localized(event);
}

void printJsonLine(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n').constData(),
               stdout);
    std::fflush(stdout);
}

UpdateFollower::UpdateFollower(Scope scope, bool json, bool inPlace)
    : _scope(scope),
      _json(json),
      _line(stdout, inPlace && !json && scope == Scope::onePrinter),
      _start(std::chrono::steady_clock::now()) {
    _subscription = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this](const platform::Notification& notification) { take(notification.userInfo); });
}

const FollowedUpdate* UpdateFollower::update(const QString& printerKey) const {
    const auto found = _updates.find(printerKey);
    return found == _updates.end() ? nullptr : &found->second;
}

bool UpdateFollower::anyRestarting() const {
    return std::any_of(_updates.begin(), _updates.end(),
                       [](const auto& entry) { return entry.second.restarting; });
}

double UpdateFollower::elapsed() const {
    const auto now = std::chrono::steady_clock::now();
    const auto waiting =
        _inDialogs + (_dialogSince ? now - *_dialogSince : std::chrono::steady_clock::duration{});
    return std::chrono::duration<double>(now - _start - waiting).count();
}

void UpdateFollower::dialogOpened() {
    _line.finish();
    if (!_dialogSince) {
        _dialogSince = std::chrono::steady_clock::now();
    }
}

void UpdateFollower::dialogAnswered() {
    if (_dialogSince) {
        _inDialogs += std::chrono::steady_clock::now() - *_dialogSince;
        _dialogSince.reset();
    }
}

void UpdateFollower::tick() {
    if (_json || _order.empty()) {
        return;
    }
    if (!_line.inPlace()) {
        for (const QString& key : _order) {
            sayWait(_updates.at(key), key);
        }
        return;
    }
    const FollowedUpdate& only = _updates.at(_order.front());
    // A step a dialog ended is said once; only a wait for the printer counts on.
    if (!only.step.isEmpty() && !only.ending && (_line.open() || only.awaitedSince) &&
        std::chrono::steady_clock::now() - _drawn >= std::chrono::seconds(1)) {
        draw(only, _order.front());
    }
}

void UpdateFollower::sayWait(FollowedUpdate& update, const QString& printerKey) {
    if (!update.awaitedSince || update.ending) {
        return;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - *update.awaitedSince);
    if (waited < update.awaitedSaid + kWaitSaidEvery) {
        return;
    }
    update.awaitedSaid = waited - waited % kWaitSaidEvery;
    const QString line =
        platform::localized(
            QStringLiteral("[%1 s] still waiting for the printer to come back: %2 s"))
            .arg(elapsed(), 6, 'f', 1)
            .arg(update.awaitedSaid.count());
    _line.show(_scope == Scope::everyPrinter ? printerName(printerKey) + QLatin1Char(' ') + line
                                             : line);
}

void UpdateFollower::draw(const FollowedUpdate& update, const QString& printerKey) {
    _drawn = std::chrono::steady_clock::now();
    QString line = QStringLiteral("[%1 s] %2").arg(elapsed(), 6, 'f', 1).arg(update.step);
    if (update.awaitedSince && _line.inPlace()) {
        line +=
            platform::localized(QStringLiteral(" (waiting %1 s)"))
                .arg(std::chrono::duration_cast<std::chrono::seconds>(_drawn - *update.awaitedSince)
                         .count());
    }
    _line.show(_scope == Scope::everyPrinter ? printerName(printerKey) + QLatin1Char(' ') + line
                                             : line);
}

void UpdateFollower::take(const QVariantMap& info) {
    const QString key = info.value(FirmwareUpdateProgress::kPrinterKey).toString();
    if (_scope == Scope::onePrinter && key != _followed) {
        return;  // another printer's update, not the one followed
    }
    if (!_updates.count(key)) {
        _order.push_back(key);
    }
    FollowedUpdate& update = _updates[key];
    const QString event = info.value(FirmwareUpdateProgress::kEvent).toString();
    const QString posted = info.value(FirmwareUpdateProgress::kText).toString();
    // The core posts many of its texts in English; they are translated where shown.
    const QString text = commandLineAdvice(platform::localized(posted), printerName(key));
    if (_json) {
        printJsonLine(QJsonObject{{"elapsed", qRound(elapsed() * 10) / 10.0},
                                  {"event", event},
                                  {"printer", key},
                                  {"text", commandLineAdvice(posted, printerName(key))}});
    }
    const bool restarting = event == FirmwareUpdateProgress::eventName(Event::restarting);
    update.awaitedSince =
        restarting ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
    update.awaitedSaid = {};
    update.restarting = update.restarting || restarting;
    if (event == FirmwareUpdateProgress::eventName(Event::returned)) {
        update.lastReturn = text;
    }
    if (!_json) {
        // Each step keeps its line; only the newest counts on.
        _line.finish();
        update.step =
            (event == QLatin1String("step") ? QString() : eventText(event) + QStringLiteral(": ")) +
            text;
        draw(update, key);
    }
    // The first ending is the update's result; what a printer does after it
    // (an offer to update it again) is shown but changes nothing.
    // An update that waits for the printer's return (past its limit, or
    // after a power cycle) may still end well, but the command line does not
    // wait for ever: that is where its part of the update ends, unless the
    // update's own ending comes while the command still follows others.
    const QString waiting = FirmwareUpdateProgress::eventName(Event::waiting);
    const bool ending = FirmwareUpdateProgress::isEnding(event);
    if ((ending || event == waiting) && (!update.ending || (ending && update.ending == waiting))) {
        _line.finish();
        update.ending = event;
        update.endingText = text;
        update.restarting = false;
    }
}
