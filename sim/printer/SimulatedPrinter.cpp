/*
 * Simulates the printer end of the command protocol. Bytes from the host go through a frame
 * parser, and each completed frame is recorded, answered from the printer state and checked for
 * restarts, unless an update fault setting drops, stalls, withholds or slows that handling. All
 * shared members sit behind one mutex, and work done on the host (sending, stalling, leaving the
 * bus, timers) happens only after the mutex is released. Delayed work runs through host.callLater
 * with a weak pointer, and two counters, for receipts and restart generations, let a later write
 * or a later restart void timers already set. That delayed work runs only when the printer is
 * owned by a std::shared_ptr, because weak_from_this is otherwise empty.
 */
#include "sim/printer/SimulatedPrinter.h"

#include "sim/printer/PrinterAnswers.h"
#include "sim/printer/PrinterDefaults.h"

namespace sim {
namespace {

// How long the bytes just taken keep busy a printer that takes each
// FLASH_PROGRAM frame over the whole time: their share of it, counted from
// the frame's start so that the shares of one frame add up to the whole.
std::chrono::milliseconds imageTime(std::chrono::milliseconds whole,
                                    const std::optional<FrameInProgress>& before,
                                    const std::vector<ReceivedFrame>& taken,
                                    const std::optional<FrameInProgress>& after) {
    // A frame whose command is an empty optional never counts as image data.
    const auto isImage = [](const std::optional<PrinterCommand>& command) {
        return command == PrinterCommand::flashProgram;
    };
    // The time for the first `received` bytes of a frame of `size` bytes. Measuring both ends from
    // the frame's start keeps truncation from piling up: with whole 1000 ms and size 3, the steps
    // 0→1→2→3 give 333, 333 and 334 ms, which is 1000 in all.
    const auto upTo = [whole](qsizetype received, qsizetype size) {
        return whole * received / size;
    };
    // What came before this call of the first frame it goes on with.
    qsizetype counted = before && isImage(before->command) ? before->received : 0;
    std::chrono::milliseconds busy{0};
    // Each completed image frame is busy from where it stood before this call up to its end. Only
    // the first completed frame can have started earlier, so counted falls to 0 after it, image or
    // not. Example: whole 10 s, and a 1000-byte frame that was at 400 bytes finishes now, giving
    // 10000 − 4000 = 6000 ms.
    for (const ReceivedFrame& frame : taken) {
        if (isImage(frame.command)) {
            busy += whole - upTo(counted, frame.raw.size());
        }
        counted = 0;
    }
    // The frame still arriving adds its share of what came now. If no frame completed, counted
    // still holds the earlier count, so a frame going from 400 to 650 of 1000 bytes with whole 10
    // s adds 6500 − 4000 = 2500 ms. A frame whose size is not yet known adds nothing.
    if (after && isImage(after->command) && after->size) {
        busy += upTo(after->received, *after->size) - upTo(counted, *after->size);
    }
    return busy;
}

}  // namespace

// _state is declared before _usbSerialNumber, so it is already built when the serial number is
// taken from it.
SimulatedPrinter::SimulatedPrinter(PrinterState state)
    : _state(std::move(state)), _usbSerialNumber(_state.usbSerialNumberShown()) {}

std::shared_ptr<SimulatedPrinter> SimulatedPrinter::ofModel(const QString& model) {
    auto state = defaultPrinterState(model);
    // Null when defaultPrinterState knows no such model.
    if (!state) {
        return nullptr;
    }
    return std::make_shared<SimulatedPrinter>(std::move(*state));
}

PrinterState SimulatedPrinter::state() const {
    std::lock_guard lock(_mutex);
    return _state;
}

// The change runs with the mutex held, and std::mutex is not recursive, so the change must not
// call back into this printer. The shown USB serial number is not refreshed here.
void SimulatedPrinter::changeState(const std::function<void(PrinterState&)>& change) {
    std::lock_guard lock(_mutex);
    change(_state);
}

// Returns the cached value set at construction and by showUsbSerialNumber, not one worked out from
// the current state.
std::optional<QString> SimulatedPrinter::usbSerialNumber() const {
    std::lock_guard lock(_mutex);
    return _usbSerialNumber;
}

void SimulatedPrinter::setFault(PrinterCommand command, ReplyFault fault, FaultRepeat repeat) {
    std::lock_guard lock(_mutex);
    _faults.set(command, fault, repeat);
}

void SimulatedPrinter::clearFault(PrinterCommand command) {
    std::lock_guard lock(_mutex);
    _faults.clear(command);
}

void SimulatedPrinter::clearFaults() {
    std::lock_guard lock(_mutex);
    _faults.clearAll();
}

std::vector<ReceivedFrame> SimulatedPrinter::receivedFrames() const {
    std::lock_guard lock(_mutex);
    return _frames;
}

void SimulatedPrinter::clearReceivedFrames() {
    std::lock_guard lock(_mutex);
    _frames = {};
}

QByteArray SimulatedPrinter::discardedBytes() const {
    std::lock_guard lock(_mutex);
    return _parser.discarded();
}

std::optional<FrameInProgress> SimulatedPrinter::frameInProgress() const {
    std::lock_guard lock(_mutex);
    return _parser.inProgress();
}

// Called only from receivedFromHost with the mutex held. A fault that _faults.take yields for the
// command wins over replyInOneTransfer, and only that faulty path can leave late bytes.
ReplyTransfers SimulatedPrinter::transfersFor(const ReceivedFrame& frame,
                                              const QByteArray& answer) {
    if (const auto fault = _faults.take(*frame.command)) {
        return faultyReplyTransfers(answer, *fault);
    }
    if (_state.update.faults.replyInOneTransfer) {
        return {{replyInOneTransfer(answer)}, {}};
    }
    return {replyTransfers(answer), {}};
}

// Everything the host must do is gathered into locals under the mutex and carried out afterwards
// in a fixed order: replies, stall, held writes, the frame timer, then leaving the bus or
// restarting.
void SimulatedPrinter::receivedFromHost(const QByteArray& bytes, DeviceHost& host) {
    ReplyTransfers transfers;
    std::vector<Restart> restarts;
    bool unplugged = false;
    bool stalled = false;
    std::uint64_t generation = 0;
    std::chrono::milliseconds busy{0};
    std::uint64_t receipt = 0;
    bool midFrame = false;
    {
        std::lock_guard lock(_mutex);
        // Numbers this write, so that a frame-drop timer set by an earlier write can tell that
        // bytes came since.
        receipt = ++_receipts;
        // Taken before the parser consumes the bytes, so imageTime knows how much of a continued
        // frame was already counted.
        const auto before = _parser.inProgress();
        std::vector<ReceivedFrame> frames = _parser.take(bytes);
        if (const auto slowImage = _state.update.faults.slowImage) {
            busy = imageTime(*slowImage, before, frames, _parser.inProgress());
        }
        // The faults are checked per frame in this order. Silent wins over all others, so a silent
        // printer records frames but neither answers them nor restarts.
        for (ReceivedFrame& frame : frames) {
            if (_state.update.faults.silent) {
                _frames.push_back(std::move(frame));
                continue;
            }
            // Unplugging drops the partial frame and the rest of this write: later frames in the
            // same bytes are neither answered nor recorded.
            if (frame.command && frame.command == _state.update.faults.unplugOn) {
                _frames.push_back(std::move(frame));
                _parser.clear();
                unplugged = true;
                break;
            }
            // stallOn is reset so that only the first such frame stalls; that frame gets no answer
            // and starts no restart.
            if (frame.command && frame.command == _state.update.faults.stallOn) {
                _state.update.faults.stallOn.reset();
                _frames.push_back(std::move(frame));
                stalled = true;
                continue;
            }
            if (const auto answer = answerFrame(_state, frame)) {
                // What an earlier reply still owed goes out ahead of this one.
                const ReplyTransfers reply = transfersFor(frame, *answer);
                transfers.now.insert(transfers.now.end(), _late.begin(), _late.end());
                transfers.now.insert(transfers.now.end(), reply.now.begin(), reply.now.end());
                // The late part of this reply replaces what was owed, which has just gone out
                // ahead of it. With two answered frames in one write, the first frame's late bytes
                // go out before the second reply.
                _late = reply.late;
            }
            // A later restarting frame in the same write replaces the earlier frame's restarts,
            // and the new generation voids any sequence already scheduled.
            if (auto started = restartsForFrame(_state, frame); !started.empty()) {
                restarts = std::move(started);
                generation = ++_restartGeneration;
                _restarting = true;
            }
            // The frame that triggers silence is still answered and recorded. Only later frames,
            // including ones later in this write, meet silent.
            if (frame.command && frame.command == _state.update.faults.silentAfter) {
                _state.update.faults.silentAfter.reset();
                _state.update.faults.silent = true;
            }
            _frames.push_back(std::move(frame));
        }
        // Read after all frames, because only a partial frame left at the end of the write needs
        // the silence timer.
        midFrame = _parser.inProgress().has_value();
    }
    // Sent outside the lock: the host's side takes locks of its own.
    for (const QByteArray& transfer : transfers.now) {
        host.sendToHost(transfer);
    }
    if (stalled) {
        host.stallBulkIn();
    }
    if (busy.count() > 0) {
        host.holdBulkOut(busy);
    }
    // The printer's own pause is no silence of the host's.
    if (midFrame) {
        // Example: a 6000 ms hold makes the timer fire 8000 ms after this write.
        dropFrameAfterSilence(host, busy + kFrameTimeout, receipt);
    }
    // Unplugging wins, so no restart is scheduled once the printer has left the bus in this write.
    if (unplugged) {
        host.leaveBus();
    } else if (!restarts.empty()) {
        scheduleRestart(host, std::move(restarts), 0, generation);
    }
}

// A destroyed printer turns the callback into a no-op. Example: write 5 sets a timer, and write 6
// arrives before it fires and raises _receipts, so only the timer of write 6 may clear the parser.
void SimulatedPrinter::dropFrameAfterSilence(DeviceHost& host, std::chrono::milliseconds silence,
                                             std::uint64_t receipt) {
    std::weak_ptr<SimulatedPrinter> weakSelf = weak_from_this();
    host.callLater(silence, [weakSelf, receipt](DeviceHost& /*host*/) {
        if (const auto self = weakSelf.lock()) {
            std::lock_guard lock(self->_mutex);
            if (receipt == self->_receipts) {
                self->_parser.clear();
            }
        }
    });
}

// Each restart takes two timers: after leaveAfter the printer leaves the bus, and after absence it
// comes back. A successful return that is not the last schedules the next restart, so each
// leaveAfter counts from the previous return.
void SimulatedPrinter::scheduleRestart(DeviceHost& host, std::vector<Restart> restarts,
                                       std::size_t index, std::uint64_t generation) {
    // Copied before the lambda capture moves the vector away; at throws if index is past the end.
    const Restart restart = restarts.at(index);
    std::weak_ptr<SimulatedPrinter> weakSelf = weak_from_this();
    // The callbacks use the host handed to them, not the `host` reference of this call.
    host.callLater(restart.leaveAfter, [weakSelf, restarts = std::move(restarts), index,
                                        generation](DeviceHost& leaving) mutable {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->_mutex);
            // A power-on or a newer restarting frame has raised the generation, so this sequence
            // stops.
            if (generation != self->_restartGeneration) {
                return;
            }
            // Leaving the bus drops any partial frame and any reply bytes still owed.
            self->_parser.clear();
            self->_late.clear();
        }
        leaving.leaveBus();
        // Read again because only the vector is captured, not restart.
        const Restart current = restarts.at(index);
        leaving.callLater(current.absence, [weakSelf, restarts = std::move(restarts), index,
                                            generation](DeviceHost& returning) mutable {
            const auto printer = weakSelf.lock();
            if (!printer) {
                return;
            }
            const bool last = index + 1 == restarts.size();
            // comeBack decides whether the chain goes on; a last restart, or a printer that does
            // not return, ends it.
            if (printer->comeBack(returning, restarts.at(index), generation, last) && !last) {
                printer->scheduleRestart(returning, std::move(restarts), index + 1, generation);
            }
        });
    });
}

bool SimulatedPrinter::comeBack(DeviceHost& host, const Restart& restart, std::uint64_t generation,
                                bool last) {
    UpdateFaults faults;
    {
        std::lock_guard lock(_mutex);
        if (generation != _restartGeneration) {
            return false;
        }
        // The state takes the restart's firmware version and update mode even when the printer
        // does not come back to the bus.
        _state.firmwareVersion = restart.firmwareVersion;
        _state.updateMode = restart.updateMode;
        faults = _state.update.faults;
        // A printer that hangs on its way back restarts no more by itself.
        if (last || faults.noReturn) {
            _restarting = false;
        }
    }
    // With noReturn the state has changed, but the printer stays off the bus until a power-on and
    // the chain ends.
    if (faults.noReturn) {
        return false;
    }
    // Refreshed before returning, so the host sees the new serial number with the new arrival.
    showUsbSerialNumber(host);
    if (faults.anotherLocation) {
        host.returnToBusElsewhere();
    } else {
        host.returnToBus();
    }
    return true;
}

// A bus reset only drops the partial frame; restarts under way go on.
void SimulatedPrinter::wasReset(DeviceHost& /*host*/) {
    std::lock_guard lock(_mutex);
    _parser.clear();
}

void SimulatedPrinter::poweredOn(DeviceHost& host) {
    {
        std::lock_guard lock(_mutex);
        _parser.clear();
        if (_restarting) {
            // Power cut in the middle of a restart: what was under way stops,
            // and the boot loader, finding no finished image, keeps to its
            // update mode.
            ++_restartGeneration;
            _restarting = false;
            _state.updateMode = true;
        }
    }
    // A USB serial-number option changed through changeState takes effect here.
    showUsbSerialNumber(host);
}

void SimulatedPrinter::showUsbSerialNumber(DeviceHost& host) {
    std::optional<QString> serialNumber;
    {
        std::lock_guard lock(_mutex);
        // Cached so that usbSerialNumber reports what the host was last shown.
        _usbSerialNumber = _state.usbSerialNumberShown();
        serialNumber = _usbSerialNumber;
    }
    // Read and changed outside the mutex; only the serial number of the identity is replaced.
    DeviceIdentity identity = host.identity();
    identity.serialNumber = serialNumber;
    host.changeIdentity(identity);
}

}  // namespace sim
