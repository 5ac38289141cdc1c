#include "Classes/PrinterUpdate.h"

#include <map>
#include <utility>
#include <vector>

#include "Classes/UpdateOwnership.h"
#include "platform/dispatch/DispatchQueue.h"

namespace {

struct Updates {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<PrinterUpdate>> byKey;
};

Updates& allUpdates() {
    // Never destroyed, like the process-wide objects the updates use.
    static Updates& updates = *new Updates;
    return updates;
}

}  // namespace

std::shared_ptr<PrinterUpdate> PrinterUpdate::of(const QString& key) {
    Updates& updates = allUpdates();
    const std::lock_guard lock(updates.mutex);
    auto& update = updates.byKey[key];
    if (!update) {
        update = std::make_shared<PrinterUpdate>(key);
    }
    return update;
}

void PrinterUpdate::leaveAll() {
    std::vector<std::shared_ptr<PrinterUpdate>> updates;
    {
        Updates& all = allUpdates();
        const std::lock_guard lock(all.mutex);
        for (const auto& [key, update] : all.byKey) {
            updates.push_back(update);
        }
    }
    for (const auto& update : updates) {
        const std::lock_guard lock(update->_mutex);
        if (update->_phase == Phase::running) {
            update->_phase = Phase::open;
            update->_run = kNoRun;
        }
        update->_wait = 0;
        update->_files.reset();
        // Its watch was a block of the ended work.
        update->_watchingLock = false;
        UpdateOwnership::release(update->_key);
    }
}

void PrinterUpdate::knowSerialNumber(const QString& serialNumber) {
    const std::lock_guard lock(_mutex);
    if (!serialNumber.isEmpty()) {
        _serialNumber = serialNumber;
    }
}

UpdateOwnership::Printer PrinterUpdate::lockedPrinter() const {
    const std::lock_guard lock(_mutex);
    return {_key, _serialNumber};
}

PrinterUpdate::Start PrinterUpdate::take() {
    const UpdateOwnership::Printer printer = lockedPrinter();
    Start start;
    {
        const std::lock_guard lock(_mutex);
        // One run at a time: a second start (an old dialog answered late)
        // would drive the printer beside the first.
        if (_phase == Phase::running) {
            start.holder.kind = UpdateOwnership::Holder::Kind::thisProcess;
            return start;
        }
        start.holder = UpdateOwnership::take(printer);
        if (start.holder.kind != UpdateOwnership::Holder::Kind::thisProcess) {
            _phase = Phase::open;
            return start;
        }
        _phase = Phase::running;
        start.run = _run = ++_lastRun;
        // A new run reads the files afresh.
        _files.reset();
        if (std::exchange(_watchingLock, true)) {
            return start;
        }
    }
    keepLock();
    return start;
}

// A lock file deleted under the update (by hand, or a cleaner of temporary
// files) would let another program take a lock of its own: while the update
// runs, its lock is looked at again now and then and taken again at once.
void PrinterUpdate::keepLock() {
    platform::DispatchQueue::main()->asyncAfter(kLockCheckInterval, [self = shared_from_this()] {
        {
            const std::lock_guard lock(self->_mutex);
            if (self->_phase != Phase::running) {
                self->_watchingLock = false;
                return;
            }
        }
        UpdateOwnership::confirm(self->_key);
        self->keepLock();
    });
}

std::optional<UpdateBundle> PrinterUpdate::files() const {
    const std::lock_guard lock(_mutex);
    if (_phase != Phase::running) {
        return std::nullopt;
    }
    return _files;
}

void PrinterUpdate::keepFiles(const UpdateBundle& files) {
    const std::lock_guard lock(_mutex);
    if (_phase == Phase::running && !_files) {
        _files = files;
    }
}

void PrinterUpdate::offer() {
    const std::lock_guard lock(_mutex);
    // An update that runs here ends as it runs.
    if (_phase != Phase::running) {
        _phase = Phase::open;
    }
}

bool PrinterUpdate::running() const {
    const std::lock_guard lock(_mutex);
    return _phase == Phase::running;
}

PrinterUpdate::Run PrinterUpdate::currentRun() const {
    const std::lock_guard lock(_mutex);
    return _phase == Phase::running ? _run : kNoRun;
}

bool PrinterUpdate::runs(Run run) const {
    const std::lock_guard lock(_mutex);
    return _phase == Phase::running && run == _run;
}

UpdateOwnership::Holder PrinterUpdate::holder() const {
    return UpdateOwnership::holder(lockedPrinter());
}

std::optional<qint64> PrinterUpdate::otherOwner() const {
    const UpdateOwnership::Holder now = holder();
    if (now.kind != UpdateOwnership::Holder::Kind::anotherProcess) {
        return std::nullopt;
    }
    return now.process;
}

void PrinterUpdate::expectReturn(std::chrono::milliseconds limit, std::function<void()> onTimeout) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(_mutex);
        number = _wait = ++_lastWait;
    }
    platform::DispatchQueue::main()->asyncAfter(
        limit, [self = shared_from_this(), number, onTimeout = std::move(onTimeout)] {
            {
                const std::lock_guard lock(self->_mutex);
                if (self->_wait != number || self->_phase != Phase::running) {
                    return;
                }
                self->_wait = 0;
            }
            if (onTimeout) {
                onTimeout();
            }
        });
}

void PrinterUpdate::returned() {
    const std::lock_guard lock(_mutex);
    _wait = 0;
}

bool PrinterUpdate::awaited() const {
    const std::lock_guard lock(_mutex);
    return _wait != 0;
}

bool PrinterUpdate::end(Run run, const std::function<void()>& recordEnding) {
    {
        const std::lock_guard lock(_mutex);
        const Run own = _phase == Phase::running ? _run : kNoRun;
        if (_phase == Phase::ended || (run != kAnyRun && run != own)) {
            return false;
        }
        _phase = Phase::ended;
        _run = kNoRun;
        _wait = 0;
        _files.reset();
    }
    // Outside the object's lock, which the window asks every second, yet
    // before the printer's lock goes back: another program never finds the
    // record open, however long the history takes.
    if (recordEnding) {
        recordEnding();
    }
    const std::lock_guard lock(_mutex);
    // Unless the user started the next update meanwhile: the lock is its own.
    if (_phase == Phase::ended) {
        UpdateOwnership::release(_key);
    }
    return true;
}
