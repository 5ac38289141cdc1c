#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/DeviceFunction.h"
#include "sim/printer/FirmwareRestarts.h"
#include "sim/printer/FrameParser.h"
#include "sim/printer/PrinterCommand.h"
#include "sim/printer/PrinterState.h"
#include "sim/printer/ReplyFaults.h"
#include "sim/printer/ReplyFormatter.h"

namespace sim {

// The printer side of the family's command protocol behind any bus: it
// takes command frames from what the host writes, answers them from its
// state, records every frame, spoils replies as its fault settings say, and
// restarts as the update commands and its update settings say.
// Safe to use from any thread.
class SimulatedPrinter final : public DeviceFunction,
                               public std::enable_shared_from_this<SimulatedPrinter> {
  public:
    using FaultRepeat = ReplyFaults::Repeat;
    // Silence this long in the middle of a frame drops the frame, so what
    // a new host sends is read as frames again, not as the rest of one.
    static constexpr std::chrono::milliseconds kFrameTimeout{2000};

    explicit SimulatedPrinter(PrinterState state);
    // A printer of the named model (any letter case) in its default state;
    // null for a name outside the family.
    static std::shared_ptr<SimulatedPrinter> ofModel(const QString& model);

    PrinterState state() const;
    // Changes the state as a front end or test wants it. A changed USB
    // serial-number option reaches the USB descriptor at the next power-on,
    // as one the host writes does.
    void changeState(const std::function<void(PrinterState&)>& change);
    // The USB serial-number string the printer shows now, as its last
    // power-on (or its creation) decided.
    std::optional<QString> usbSerialNumber() const;

    // Replies to the command go wrong as the fault says, for every reply or
    // only the next. Commands that get no reply are not affected.
    void setFault(PrinterCommand command, ReplyFault fault,
                  FaultRepeat repeat = FaultRepeat::always);
    void clearFault(PrinterCommand command);
    void clearFaults();

    // Every frame received, in order.
    std::vector<ReceivedFrame> receivedFrames() const;
    // Drops them with their memory.
    void clearReceivedFrames();
    // The bytes received that were no part of any frame.
    QByteArray discardedBytes() const;
    // The frame whose bytes are arriving; none between frames.
    std::optional<FrameInProgress> frameInProgress() const;

    void receivedFromHost(const QByteArray& bytes, DeviceHost& host) override;
    void wasReset(DeviceHost& host) override;
    void poweredOn(DeviceHost& host) override;

  private:
    // The bytes a reply goes out as, now and late, under the faults set.
    ReplyTransfers transfersFor(const ReceivedFrame& frame, const QByteArray& answer);
    // Drops the frame in progress unless bytes arrived after the receipt.
    void dropFrameAfterSilence(DeviceHost& host, std::chrono::milliseconds silence,
                               std::uint64_t receipt);
    // Runs the restarts from the index on, unless newer ones replaced them.
    void scheduleRestart(DeviceHost& host, std::vector<Restart> restarts, std::size_t index,
                         std::uint64_t generation);
    // False when it does not return, or newer restarts replaced this one.
    bool comeBack(DeviceHost& host, const Restart& restart, std::uint64_t generation, bool last);
    // Shows the USB serial-number string the state decides from the next
    // arrival on.
    void showUsbSerialNumber(DeviceHost& host);

    mutable std::mutex _mutex;
    // Counts restart sequences; a newer one voids the steps of older ones.
    std::uint64_t _restartGeneration = 0;
    // Counts the calls with bytes from the host.
    std::uint64_t _receipts = 0;
    // The rest of a reply the host gave up on, sent ahead of the next reply.
    std::vector<QByteArray> _late;
    // Between a restarting frame and the last return of what it started.
    bool _restarting = false;
    PrinterState _state;
    std::optional<QString> _usbSerialNumber;
    ReplyFaults _faults;
    FrameParser _parser;
    std::vector<ReceivedFrame> _frames;
};

}  // namespace sim
