#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

#include "sim/DeviceFunction.h"
#include "sim/printer/SimulatedPrinter.h"

namespace simtest {

// The device around a printer, reduced to what the printer asks of it.
struct FakeDeviceHost : sim::DeviceHost {
    std::vector<QByteArray> sent;
    sim::DeviceIdentity shown;
    std::optional<sim::DeviceIdentity> shownOnReturn;

    void sendToHost(const QByteArray& bytes) override { sent.push_back(bytes); }
    void leaveBus() override {}
    void returnToBus() override {}
    void reEnumerate() override {}
    sim::DeviceIdentity identity() const override { return shownOnReturn.value_or(shown); }
    void changeIdentity(const sim::DeviceIdentity& identity) override { shownOnReturn = identity; }
};

// A command frame from its header fields, each written out to its full
// width: command name (6), sub-command (16), length field (8).
inline QByteArray frame(const QByteArray& name, const QByteArray& subCommand,
                        const QByteArray& length, const QByteArray& payload = {}) {
    const QByteArray header = "\x1BP" + name + subCommand + length;
    EXPECT_EQ(header.size(), 32) << "header fields of the wrong width";
    return header + payload;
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
