#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

// Where each printer's update stands, by device key, as the window shows it:
// the last word of the update, the step it has reached and the time since it
// began, and for a printer off the bus how long its restart has taken of the
// most it may. The time is passed in, so what is shown follows a clock the
// caller chooses.
class UpdateProgressTracker {
  public:
    using Clock = std::chrono::steady_clock;

    struct Event {
        QString name;
        QString text;
        int step = 0;  // 0: the event starts no step
        int limitSeconds = 0;
    };

    // False for an event the window does not show.
    bool take(const QString& key, const Event& event, Clock::time_point now);
    // The printer left the bus in the middle of its update.
    void departed(const QString& key, Clock::time_point now);

    bool isUpdating(const QString& key) const;
    bool anyUpdating() const;
    // The cell's text: the step, the time and the word for an update under
    // way, the result after its ending; empty before the first update.
    QString shown(const QString& key, Clock::time_point now) const;
    // What the last word leaves out (an ending's report, why it waits).
    QString detail(const QString& key) const;
    // The step reached, for an update under way that has reached one.
    std::optional<int> step(const QString& key) const;
    // For a printer off the bus mid-update: "Restarting, 12 s of at most 180 s",
    // after why the update waits for it if it is past its limit; empty otherwise.
    QString restartNote(const QString& key, Clock::time_point now) const;

  private:
    struct Progress {
        QString word;
        QString detail;
        int step = 0;
        bool underWay = false;
        bool waiting = false;
        Clock::time_point began;
        std::optional<Clock::time_point> restartingSince;
        int limitSeconds = 0;
    };
    QHash<QString, Progress> _progress;
};
