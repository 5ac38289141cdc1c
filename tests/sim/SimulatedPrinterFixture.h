#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/DeviceFunction.h"
#include "sim/printer/SimulatedPrinter.h"

namespace simtest {

// The device around a printer, reduced to what the printer asks of it, on
// a clock of its own that only advance moves.
struct FakeDeviceHost : sim::DeviceHost {
    using Clock = std::chrono::milliseconds;

    std::vector<QByteArray> sent;
    sim::DeviceIdentity shown;
    std::optional<sim::DeviceIdentity> shownOnReturn;
    bool onBus = true;
    // When the printer left and came back, by the host's clock.
    std::vector<Clock> departures;
    std::vector<Clock> returns;
    int returnsElsewhere = 0;
    int stalls = 0;
    // Each time the printer asked the host's writes to wait.
    std::vector<Clock> holds;
    Clock now{0};
    std::multimap<Clock, std::function<void(sim::DeviceHost&)>> timed;

    void sendToHost(const QByteArray& bytes) override {
        if (onBus) {
            sent.push_back(bytes);
        }
    }
    void leaveBus() override {
        onBus = false;
        departures.push_back(now);
    }
    void returnToBus() override {
        onBus = true;
        returns.push_back(now);
    }
    void returnToBusElsewhere() override {
        returnToBus();
        ++returnsElsewhere;
    }
    void reEnumerate() override {}
    void stallBulkIn() override { ++stalls; }
    void holdBulkOut(Clock busy) override { holds.push_back(busy); }
    sim::DeviceIdentity identity() const override { return shownOnReturn.value_or(shown); }
    void changeIdentity(const sim::DeviceIdentity& identity) override { shownOnReturn = identity; }
    void callLater(Clock delay, std::function<void(sim::DeviceHost&)> call) override {
        timed.emplace(now + delay, std::move(call));
    }

    // Runs the timed calls that fall due meanwhile, in time order.
    void advance(Clock by) {
        const Clock until = now + by;
        while (!timed.empty() && timed.begin()->first <= until) {
            const auto due = timed.begin();
            now = due->first;
            const auto call = std::move(due->second);
            timed.erase(due);
            call(*this);
        }
        now = until;
    }
    void runAllTimed() { advance(std::chrono::hours(1)); }
    // As new: on the bus, nothing sent or timed, the clock at 0.
    void clear() {
        sent.clear();
        onBus = true;
        departures.clear();
        returns.clear();
        returnsElsewhere = 0;
        holds.clear();
        now = Clock(0);
        timed.clear();
    }
};

// A command frame from its header fields, each written out to its full
// width: command name (6), sub-command (16), length field (8).
inline QByteArray frame(const QByteArray& name, const QByteArray& subCommand,
                        const QByteArray& length, const QByteArray& payload = {}) {
    const QByteArray header = "\x1BP" + name + subCommand + length;
    EXPECT_EQ(header.size(), 32) << "header fields of the wrong width";
    return header + payload;
}

// A frame with its payload and a length field that counts it.
inline QByteArray withPayload(const QByteArray& name, const QByteArray& subCommand,
                              const QByteArray& payload) {
    return frame(name, subCommand, QByteArray::number(payload.size()).rightJustified(8, '0'),
                 payload);
}

inline QByteArray bytesOf(const char* text, qsizetype size) {
    return QByteArray(text, size);
}

using Transfers = std::vector<QByteArray>;

// A printer of one model and the host it talks to.
struct SimulatedPrinterTest : ::testing::Test {
    void useModel(const char* model) { printer = sim::SimulatedPrinter::ofModel(model); }

    // What the printer sends for the bytes, transfer by transfer.
    Transfers exchange(const QByteArray& bytes) {
        host.sent.clear();
        printer->receivedFromHost(bytes, host);
        return host.sent;
    }

    std::shared_ptr<sim::SimulatedPrinter> printer = sim::SimulatedPrinter::ofModel("MV-KR5");
    FakeDeviceHost host;
};

}  // namespace simtest
