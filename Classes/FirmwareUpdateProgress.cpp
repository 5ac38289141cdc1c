/*
 * Names the update's progress events, tells which events end an update, and posts each event with
 * its details as a notification on the main queue.
 */
#include "Classes/FirmwareUpdateProgress.h"

#include <QVariantMap>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace FirmwareUpdateProgress {

QString eventName(Event event) {
    switch (event) {
        case Event::step:
            return QStringLiteral("step");
        case Event::restarting:
            return QStringLiteral("restarting");
        case Event::returned:
            return QStringLiteral("returned");
        case Event::waiting:
            return QStringLiteral("waiting");
        case Event::succeeded:
            return QStringLiteral("succeeded");
        case Event::failed:
            return QStringLiteral("failed");
        case Event::cancelled:
            return QStringLiteral("cancelled");
        case Event::notNeeded:
            return QStringLiteral("not-needed");
    }
    // Reached only for a value outside the enumeration; it gives an empty name.
    return {};
}

bool isEnding(Event event) {
    switch (event) {
        case Event::succeeded:
        case Event::failed:
        case Event::cancelled:
        case Event::notNeeded:
            return true;
        case Event::step:
        case Event::restarting:
        case Event::returned:
        case Event::waiting:
            break;
    }
    return false;
}

bool isEnding(const QString& eventName) {
    // Only the four ending names are compared, so "step" and any unknown name give false.
    for (const Event ending :
         {Event::succeeded, Event::failed, Event::cancelled, Event::notNeeded}) {
        if (eventName == FirmwareUpdateProgress::eventName(ending)) {
            return isEnding(ending);
        }
    }
    return false;
}

void post(const QString& printerKey, Event event, const QString& text, Stage stage) {
    QVariantMap info{{kPrinterKey, printerKey}, {kEvent, eventName(event)}, {kText, text}};
    // Keys appear only when set: Stage{Step::writingFirmware, 90s} adds step 4 and limitSeconds
    // 90, while the default Stage adds neither.
    if (stage.step != Step::none) {
        info.insert(kStep, static_cast<int>(stage.step));
    }
    if (stage.limit.count() > 0) {
        info.insert(kLimitSeconds, static_cast<qlonglong>(stage.limit.count()));
    }
    // The map is captured by value so it outlives the caller, and the post goes through async even
    // when called on the main queue.
    platform::DispatchQueue::main()->async(
        [info] { platform::NotificationCenter::defaultCenter().post(kNotification, {}, info); });
}

}  // namespace FirmwareUpdateProgress
