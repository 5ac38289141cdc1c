#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "cli/ProgressLine.h"
#include "platform/foundation/Subscription.h"

// An update event's or result's name as the text lines say it, in the
// user's language.
QString eventText(const QString& event);

// One printer's update as its events have told it so far, its texts in the
// user's language.
struct FollowedUpdate {
    QString step;
    bool restarting = false;
    // Since when the printer is awaited back from a restart; none while it answers.
    std::optional<std::chrono::steady_clock::time_point> awaitedSince;
    // The last whole period of the wait a line said, where lines are not drawn in place.
    std::chrono::seconds awaitedSaid{0};
    // What the printer's last return said of it.
    QString lastReturn;
    // The first ending event's name and text; none while the update goes on.
    std::optional<QString> ending;
    QString endingText;
};

// The update events as they arrive: printed, and the state of each
// printer's update kept by printer key.
class UpdateFollower {
  public:
    enum class Scope {
        // The printer named by follow, on a line of its own that is drawn in
        // place on a terminal; no other printer's events, which are no part
        // of its update.
        onePrinter,
        // Every printer, each line prefixed with the printer's name.
        everyPrinter,
    };

    UpdateFollower(Scope scope, bool json, bool inPlace);

    // The printer followed in the onePrinter scope; until it is named, none is.
    void follow(const QString& printerKey) { _followed = printerKey; }
    // In the order of their first events.
    const std::vector<QString>& printers() const { return _order; }
    const FollowedUpdate* update(const QString& printerKey) const;
    bool anyRestarting() const;
    // Ends a line drawn in place, before other output or at the end.
    void endLine() { _line.finish(); }
    // A dialog waits for the user from now until its answer: the line is
    // ended, and the time the user reads is no time of the update's.
    void dialogOpened();
    void dialogAnswered();
    // Counts the time on in a line drawn in place, while nothing happens;
    // elsewhere says now and then how long a printer has been awaited.
    void tick();
    // How advice names a printer for --printer; by its key until told.
    void setPrinterName(std::function<QString(const QString& printerKey)> name) {
        _printerName = std::move(name);
    }
    QString printerName(const QString& printerKey) const {
        return _printerName ? _printerName(printerKey) : printerKey;
    }
    // Seconds since the follower started, the dialogs' time left out.
    double elapsed() const;

  private:
    void draw(const FollowedUpdate& update, const QString& printerKey);
    void sayWait(FollowedUpdate& update, const QString& printerKey);
    void take(const QVariantMap& info);

    Scope _scope;
    QString _followed;
    bool _json;
    ProgressLine _line;
    std::chrono::steady_clock::time_point _start;
    std::chrono::steady_clock::time_point _drawn;
    std::chrono::steady_clock::duration _inDialogs{};
    std::optional<std::chrono::steady_clock::time_point> _dialogSince;
    std::vector<QString> _order;
    std::map<QString, FollowedUpdate> _updates;
    platform::Subscription _subscription;
    std::function<QString(const QString& printerKey)> _printerName;
};

// One line of JSON on standard output.
void printJsonLine(const QJsonObject& object);
