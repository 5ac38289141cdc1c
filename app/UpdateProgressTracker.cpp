/*
 * Turns update events into one Progress record per device key, which the window reads back as cell
 * text, detail, step and restart note. take() folds each accepted event into its key's record and
 * starts a fresh record when the previous update has ended, while departed() starts the restart
 * clock for a printer that leaves the bus without a restarting event. The readers never change
 * state and take the current time from the caller, so elapsed times are worked out when drawn, not
 * stored. A record stays after its ending, so the result word is shown until that key's next
 * update begins.
 */
#include "app/UpdateProgressTracker.h"

#include <QSet>
#include <algorithm>

#include "Classes/FirmwareUpdateProgress.h"
#include "platform/foundation/Bundle.h"

using FirmwareUpdateProgress::eventName;
using platform::localized;
using ProgressEvent = FirmwareUpdateProgress::Event;

namespace {

qint64 secondsBetween(UpdateProgressTracker::Clock::time_point from,
                      UpdateProgressTracker::Clock::time_point to) {
    // Truncates toward zero, so 1.9 s counts as 1.
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// "1:05", as a clock on a long job reads.
QString minutesAndSeconds(qint64 seconds) {
    // Seconds are padded to two digits: 65 gives "1:05", 600 gives "10:00".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

bool UpdateProgressTracker::take(const QString& key, const Event& event, Clock::time_point now) {
    // Event names that end an update, each with the word shown afterwards; the word is passed
    // through localized() when an event is taken.
    static const QHash<QString, const char*> kEndings{
        {eventName(ProgressEvent::succeeded), "Updated"},
        {eventName(ProgressEvent::failed), "Failed"},
        {eventName(ProgressEvent::cancelled), "Cancelled"},
        {eventName(ProgressEvent::notNeeded), "Not needed"},
    };
    // Event names that keep an update under way; a name in neither set is refused with false and
    // no record is touched.
    static const QSet<QString> kUnderWay{
        eventName(ProgressEvent::step), eventName(ProgressEvent::restarting),
        eventName(ProgressEvent::returned), eventName(ProgressEvent::waiting)};
    const auto ending = kEndings.find(event.name);
    if (ending == kEndings.end() && !kUnderWay.contains(event.name)) {
        return false;
    }
    // A new key gets a default record, whose underWay is false, so the branch below starts it
    // fresh.
    Progress& progress = _progress[key];
    // The first event after an ending, or for a new key, starts a new update: all fields cleared
    // and the elapsed clock set to now. Events during an update keep began, step and the restart
    // state.
    if (!progress.underWay) {
        progress = {};
        progress.began = now;
    }
    progress.underWay = ending == kEndings.end();
    // Detail and waiting describe only the latest event, so each event clears them before its
    // branch may set them again.
    progress.detail.clear();
    progress.waiting = false;
    // Step 0 starts no step, so the last one reached is kept: a restarting event after step 3
    // still shows step 3.
    if (event.step > 0) {
        progress.step = event.step;
    }
    if (ending != kEndings.end()) {
        progress.word = localized(QString::fromLatin1(ending.value()));
        progress.detail = localized(event.text);
    } else if (event.name == eventName(ProgressEvent::step)) {
        progress.word = localized(event.text);
    } else if (event.name == eventName(ProgressEvent::restarting)) {
        progress.word = localized(QStringLiteral("Restarting ..."));
        progress.restartingSince = now;
        // A limit of 0 makes restartNote leave out the "at most" part.
        progress.limitSeconds = event.limitSeconds;
    } else if (event.name == eventName(ProgressEvent::returned)) {
        progress.word = localized(QStringLiteral("Back on the bus"));
        progress.restartingSince.reset();
    } else {
        // The only name left here is the waiting event; the waiting flag makes restartNote put
        // this detail first.
        progress.word = localized(QStringLiteral("Waiting for the printer"));
        progress.detail = localized(event.text);
        progress.waiting = true;
    }
    return true;
}

void UpdateProgressTracker::departed(const QString& key, Clock::time_point now) {
    const auto found = _progress.find(key);
    // An unknown key, an ended update or a restart already timed is left as it is, so a restarting
    // event's start time wins over a later departure.
    if (found != _progress.end() && found->underWay && !found->restartingSince) {
        found->restartingSince = now;
    }
}

bool UpdateProgressTracker::isUpdating(const QString& key) const {
    const auto found = _progress.find(key);
    return found != _progress.end() && found->underWay;
}

bool UpdateProgressTracker::anyUpdating() const {
    return std::any_of(_progress.begin(), _progress.end(),
                       [](const Progress& progress) { return progress.underWay; });
}

QString UpdateProgressTracker::shown(const QString& key, Clock::time_point now) const {
    const auto found = _progress.find(key);
    if (found == _progress.end()) {
        return {};
    }
    // After an ending only the result word is shown, without time or step.
    if (!found->underWay) {
        return found->word;
    }
    QString shown = minutesAndSeconds(secondsBetween(found->began, now)) +
                    QStringLiteral(" \u00b7 ") + found->word;
    // With a step the text reads e.g. "Step 2 of N · 1:05 · Back on the bus", N being kStepCount.
    if (found->step > 0) {
        shown.prepend(localized(QStringLiteral("Step %1 of %2"))
                          .arg(found->step)
                          .arg(FirmwareUpdateProgress::kStepCount) +
                      QStringLiteral(" \u00b7 "));
    }
    return shown;
}

QString UpdateProgressTracker::detail(const QString& key) const {
    const auto found = _progress.find(key);
    return found == _progress.end() ? QString() : found->detail;
}

std::optional<int> UpdateProgressTracker::step(const QString& key) const {
    const auto found = _progress.find(key);
    // Empty for an unknown key, an ended update or one that has not reached a step.
    if (found == _progress.end() || !found->underWay || found->step == 0) {
        return std::nullopt;
    }
    return found->step;
}

QString UpdateProgressTracker::restartNote(const QString& key, Clock::time_point now) const {
    const auto found = _progress.find(key);
    if (found == _progress.end() || !found->underWay) {
        return {};
    }
    QString restarting;
    if (found->restartingSince) {
        const qint64 seconds = secondsBetween(*found->restartingSince, now);
        // 12 s after the restart began with a limit of 180 this gives "Restarting, 12 s of at most
        // 180 s"; with limit 0, "Restarting, 12 s".
        restarting = found->limitSeconds > 0
                         ? localized(QStringLiteral("Restarting, %1 s of at most %2 s"))
                               .arg(seconds)
                               .arg(found->limitSeconds)
                         : localized(QStringLiteral("Restarting, %1 s")).arg(seconds);
    }
    // Past its limit: why the update waits, and how long it has.
    if (found->waiting) {
        return restarting.isEmpty() ? found->detail
                                    : found->detail + QLatin1Char('\n') + restarting;
    }
    return restarting;
}
