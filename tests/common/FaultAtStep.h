#pragma once

#include <QByteArray>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "sim/DeviceFunction.h"
#include "sim/printer/FrameParser.h"
#include "sim/printer/SimulatedPrinter.h"

// One step of a conversation with the printer: the nth frame (from 1) of a
// command sent after the first frame of another, or after arming when no
// other is named.
struct ConversationStep {
    sim::PrinterCommand command = sim::PrinterCommand::status;
    int occurrence = 1;
    std::optional<sim::PrinterCommand> after;
};

// Sits between a bus and a simulated printer so that a fault lands on one
// step of a longer conversation: once the step's frame has arrived, the
// armed action runs before the printer takes the frame, and so it answers
// (or leaves, or restarts) under the fault. Safe to use from any thread.
class FaultAtStep final : public sim::DeviceFunction {
  public:
    using Action = std::function<void(sim::SimulatedPrinter&)>;

    explicit FaultAtStep(std::shared_ptr<sim::SimulatedPrinter> printer)
        : _printer(std::move(printer)) {}

    void arm(ConversationStep step, Action action) {
        std::lock_guard lock(_mutex);
        _armed = Armed{step, std::move(action), !step.after, 0};
    }
    // The armed action has run: the fault is in place.
    bool fired() const {
        std::lock_guard lock(_mutex);
        return _fired;
    }
    // Frames of the command received so far.
    int framesOf(sim::PrinterCommand command) const {
        std::lock_guard lock(_mutex);
        const auto found = _counts.find(command);
        return found == _counts.end() ? 0 : found->second;
    }

    void receivedFromHost(const QByteArray& bytes, sim::DeviceHost& host) override {
        Action action;
        {
            std::lock_guard lock(_mutex);
            for (const sim::ReceivedFrame& frame : _parser.take(bytes)) {
                if (!frame.command) {
                    continue;
                }
                ++_counts[*frame.command];
                if (_armed && !action) {
                    action = fireAt(*frame.command);
                }
            }
        }
        if (action) {
            action(*_printer);
            // Only now: a test that takes the fault away once it fired must
            // not find it still on its way in.
            std::lock_guard lock(_mutex);
            _fired = true;
        }
        _printer->receivedFromHost(bytes, host);
    }
    void wasReset(sim::DeviceHost& host) override {
        clearParser();
        _printer->wasReset(host);
    }
    void poweredOn(sim::DeviceHost& host) override {
        clearParser();
        _printer->poweredOn(host);
    }

  private:
    struct Armed {
        ConversationStep step;
        Action action;
        bool counting = false;
        int seen = 0;
    };

    // Locked: the action, when this frame is the armed step's.
    Action fireAt(sim::PrinterCommand command) {
        Armed& armed = *_armed;
        if (!armed.counting) {
            armed.counting = command == armed.step.after;
            return {};
        }
        if (command != armed.step.command || ++armed.seen < armed.step.occurrence) {
            return {};
        }
        Action action = std::move(armed.action);
        _armed.reset();
        return action;
    }
    void clearParser() {
        std::lock_guard lock(_mutex);
        _parser.clear();
    }

    const std::shared_ptr<sim::SimulatedPrinter> _printer;
    mutable std::mutex _mutex;
    sim::FrameParser _parser;
    std::map<sim::PrinterCommand, int> _counts;
    std::optional<Armed> _armed;
    bool _fired = false;
};
