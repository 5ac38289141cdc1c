#include "sim/printer/SimulatedPrinter.h"

#include "sim/printer/PrinterAnswers.h"
#include "sim/printer/PrinterDefaults.h"

namespace sim {

SimulatedPrinter::SimulatedPrinter(PrinterState state)
    : _state(std::move(state)), _usbSerialNumber(_state.usbSerialNumberShown()) {}

std::shared_ptr<SimulatedPrinter> SimulatedPrinter::ofModel(const QString& model) {
    auto state = defaultPrinterState(model);
    if (!state) {
        return nullptr;
    }
    return std::make_shared<SimulatedPrinter>(std::move(*state));
}

PrinterState SimulatedPrinter::state() const {
    std::lock_guard lock(_mutex);
    return _state;
}

void SimulatedPrinter::changeState(const std::function<void(PrinterState&)>& change) {
    std::lock_guard lock(_mutex);
    change(_state);
}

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
    _frames.clear();
}

QByteArray SimulatedPrinter::discardedBytes() const {
    std::lock_guard lock(_mutex);
    return _parser.discarded();
}

void SimulatedPrinter::receivedFromHost(const QByteArray& bytes, DeviceHost& host) {
    std::vector<QByteArray> transfers;
    {
        std::lock_guard lock(_mutex);
        for (ReceivedFrame& frame : _parser.take(bytes)) {
            if (const auto answer = answerFrame(_state, frame)) {
                const auto fault = _faults.take(*frame.command);
                const auto reply =
                    fault ? faultyReplyTransfers(*answer, *fault) : replyTransfers(*answer);
                transfers.insert(transfers.end(), reply.begin(), reply.end());
            }
            _frames.push_back(std::move(frame));
        }
    }
    // Sent outside the lock: the host's side takes locks of its own.
    for (const QByteArray& transfer : transfers) {
        host.sendToHost(transfer);
    }
}

void SimulatedPrinter::wasReset(DeviceHost& /*host*/) {
    std::lock_guard lock(_mutex);
    _parser.clear();
}

void SimulatedPrinter::poweredOn(DeviceHost& host) {
    std::optional<QString> serialNumber;
    {
        std::lock_guard lock(_mutex);
        _parser.clear();
        _usbSerialNumber = _state.usbSerialNumberShown();
        serialNumber = _usbSerialNumber;
    }
    DeviceIdentity identity = host.identity();
    identity.serialNumber = serialNumber;
    host.changeIdentity(identity);
}

}  // namespace sim
