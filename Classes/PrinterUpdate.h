#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Classes/UpdateBundle.h"
#include "Classes/UpdateOwnership.h"

// One printer's update as this process sees it, kept by device key: the
// printer's device object goes away at every restart the update asks for,
// the update does not. It holds what must change together (who owns the
// update, whether it runs here, the wait for the printer's return, its one
// ending) and changes it in one order; any queue.
//
// The durable record of the update (the stored status and the history's
// attempt) is written by the device object ahead of each command; this
// object is the update's state in memory around it.
class PrinterUpdate : public std::enable_shared_from_this<PrinterUpdate> {
  public:
    // The printer's update; the same object for the key for the process's life.
    static std::shared_ptr<PrinterUpdate> of(const QString& key);

    explicit PrinterUpdate(QString key) : _key(std::move(key)) {}
    PrinterUpdate(const PrinterUpdate&) = delete;
    PrinterUpdate& operator=(const PrinterUpdate&) = delete;

    // The program's printer work has ended (every queue of it joined) with
    // updates under way: as when the process ends, each gives its lock back
    // and waits for nothing more, its record left as it is for the next
    // start to carry on.
    static void leaveAll();

    // ---- The owner ----

    // The printer's serial number, once known: the lock is named by it too,
    // so the same printer at another port meets the same lock.
    void knowSerialNumber(const QString& serialNumber);

    // The number of one run of the update in this process, so an ending or a
    // command from a device object of an earlier run (a dialog answered
    // late, after the printer came back) is told from the running one's.
    using Run = std::uint64_t;
    static constexpr Run kNoRun = 0;
    // For an ending that closes the printer's update whoever runs it.
    static constexpr Run kAnyRun = ~Run{0};

    struct Start {
        UpdateOwnership::Holder holder;
        // The new run's number when the update runs here from now; kNoRun
        // when it was refused, or when one runs here already (the holder
        // is this process then, and nothing changed).
        Run run = kNoRun;
    };
    // The user starts an update, or agrees to carry one on: this process owns
    // it (an operating-system lock that dies with the process) and it runs
    // here until its ending. Otherwise who owns it, or why the lock cannot be
    // taken: then the refusal is this start's one ending.
    Start take();
    // An update is offered to the user (the printer waits in its update mode,
    // or another program's update was left unfinished): its refusal is the
    // offer's one ending.
    void offer();
    // Taken and not ended yet.
    bool running() const;
    // The run taken and not ended yet; kNoRun when none.
    Run currentRun() const;
    // Whether this run is the one taken and not ended yet.
    bool runs(Run run) const;
    // Who holds the printer's lock now.
    UpdateOwnership::Holder holder() const;
    // The process that owns the update elsewhere; none when no other does.
    std::optional<qint64> otherOwner() const;

    // ---- The files ----

    // The bundle this update's first check read, kept until the update ends;
    // none before that check, or when no update runs here.
    std::optional<UpdateBundle> files() const;
    // Kept only while the update runs here; a later bundle never replaces it.
    void keepFiles(const UpdateBundle& files);

    // ---- The wait for the printer's return ----

    // Armed before the restart command, so a printer that is back at once
    // finds it; starts the wait again when one runs. onTimeout runs on the
    // main queue when the printer has not returned within limit and the
    // update still runs.
    void expectReturn(std::chrono::milliseconds limit, std::function<void()> onTimeout);
    // The printer is back, or the restart it was told of is not coming.
    void returned();
    bool awaited() const;

    // ---- The ending ----

    // The update's first ending, in this order: the wait ends, recordEnding
    // runs, then the lock goes back, so another program's update finds the
    // record closed. True only for the first ending since the update was
    // taken or offered, and only for its own run (kNoRun while nothing runs
    // here: an offer's or a refused start's); any other changes nothing and
    // answers false. recordEnding runs before the lock goes back, on the
    // calling queue.
    bool end(Run run, const std::function<void()>& recordEnding);

  private:
    // open: nothing runs here, and the next ending is one of its own (a
    // refused start's, an offer's, or another program's update closed here).
    enum class Phase { open, running, ended };

    UpdateOwnership::Printer lockedPrinter() const;
    void keepLock();

    // Longer than the dispatch queues' busy horizon: a watch, not work.
    static constexpr std::chrono::milliseconds kLockCheckInterval{1000};

    const QString _key;
    mutable std::mutex _mutex;
    std::optional<QString> _serialNumber;
    bool _watchingLock = false;
    Phase _phase = Phase::open;
    Run _run = kNoRun;
    Run _lastRun = kNoRun;
    std::optional<UpdateBundle> _files;
    // The number of the wait now running, zero for none: a time-out of an
    // older wait finds another number and does nothing.
    std::uint64_t _wait = 0;
    std::uint64_t _lastWait = 0;
};
