#pragma once

#include <QLatin1StringView>
#include <QString>
#include <chrono>

// What the update of one printer tells the front ends: each step as it
// starts, the restarts it waits for, and how it ended. Posted on the main
// queue through the default notification centre; every path of the update
// ends with exactly one ending event, so a front end never waits on an
// update that is over.
namespace FirmwareUpdateProgress {

inline constexpr QLatin1StringView kNotification{"TBFirmwareUpdateProgress"};
// userInfo keys.
inline constexpr QLatin1StringView kPrinterKey{"printerKey"};
inline constexpr QLatin1StringView kEvent{"event"};
inline constexpr QLatin1StringView kText{"text"};
// Which of the update's steps it has reached, 1 to kStepCount; only on the
// events that start a step.
inline constexpr QLatin1StringView kStep{"step"};
// On a restart: how long the printer may take to come back, in seconds.
inline constexpr QLatin1StringView kLimitSeconds{"limitSeconds"};

enum class Event {
    step,        // a step started; text says which
    restarting,  // the printer was told to restart and is expected back
    returned,    // the printer came back on the bus
    waiting,     // the update waits, open, for the printer's return: it is past its
                 // return limit or needs a power cycle; text says what happened
    succeeded,   // the printer reads back the shipped firmware and the tables were sent
    failed,      // the update stopped; text says where it left the printer
    cancelled,   // the user chose not to go on, or quit
    notNeeded,   // the printer already runs newer firmware
};

// The steps every firmware update goes through, in order. An update that
// carries on after a restart starts at the step it had reached.
enum class Step {
    none,
    checkingFiles,
    checkingPrinter,
    enteringUpdateMode,
    writingFirmware,
    restartingWithNewFirmware,
    writingColorTables,
};
inline constexpr int kStepCount = static_cast<int>(Step::writingColorTables);

// What an event adds to its text: the step it starts, and for a restart how
// long the printer may take.
struct Stage {
    Step step = Step::none;
    std::chrono::seconds limit{0};
};

// "step", "restarting", ...: the names the command line's JSON uses.
QString eventName(Event event);
// True for the events after which the update does nothing more, by event
// or by the name a notification carries.
bool isEnding(Event event);
bool isEnding(const QString& eventName);

// Posts the event on the main queue (asynchronously from any queue).
void post(const QString& printerKey, Event event, const QString& text, Stage stage = {});

}  // namespace FirmwareUpdateProgress
