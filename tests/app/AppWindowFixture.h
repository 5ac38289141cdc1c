#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QTableView>
#include <chrono>
#include <memory>
#include <vector>

#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/PrintersTableModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/usb/SharedRegistry.h"
#include "sim/SimulatedPrinterOnBus.h"
#include "sim/SimulatedUsbBus.h"
#include "tests/common/FreshUpdateHistory.h"
#include "tests/support/SystemLogRecorder.h"

using namespace std::chrono_literals;

// The window on a simulated bus, launched as the application launches it.
class AppWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::usb::setSharedRegistry(bus);
        useFreshUpdateHistory();
    }
    void TearDown() override {
        // Work in hand (a printer's probe) ends before the simulated bus it
        // talks to goes with the fixture.
        if (delegate) {
            platform::runMainQueueUntil(
                [this] {
                    return platform::DispatchQueue::busyBlockCount() == 0 &&
                           !controller().attachInProgress();
                },
                10s);
            // The device-info store lives as long as the process, and the
            // next test's bus uses the same ports: what these printers saved
            // (an update's status among it) must not reach the next test's.
            for (const auto& printer : controller().printers()) {
                TBUSBPrinter::setDeviceInfo(DeviceInfoDictionary::dictionary(),
                                            printer->keyUSBdevice());
            }
        }
        delegate.reset();
        platform::usb::setSharedRegistry(nullptr);
    }

    void launch() {
        delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
    }

    MainWindow& window() const { return delegate->window(); }
    PrintersTableModel& model() const { return *window().printersModel(); }
    int rows() const { return model().rowCount(); }
    TBPrinters& controller() const { return *delegate->controller(); }

    sim::SimulatedPrinterOnBus attach(const QString& name = QStringLiteral("MV-KR5")) {
        auto attached = sim::attachSimulatedPrinter(*bus, name);
        EXPECT_TRUE(attached) << name.toStdString();
        return *attached;
    }

    // The listed printer on this simulated device; null when it is not listed.
    std::shared_ptr<TBUSBPrinter> listed(const sim::SimulatedPrinterOnBus& printer) const {
        for (const auto& candidate : controller().printers()) {
            if (candidate->locationID() == printer.device->locationId()) {
                return candidate;
            }
        }
        return nullptr;
    }

    QString shown(int row, PrintersTableModel::Column column) const {
        return model().data(model().index(row, column), Qt::DisplayRole).toString();
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::runMainQueueUntil(condition, 10s);
    }

    // Waits until no queue has work in hand and no printer is being attached:
    // every arrival, departure and probe so far has run its course.
    void settle() {
        ASSERT_TRUE(waitFor([this] {
            return platform::DispatchQueue::busyBlockCount() == 0 &&
                   !controller().attachInProgress();
        }));
    }

    // Waits until the main queue has run what it holds now.
    static void drainMainQueue() {
        bool ran = false;
        platform::DispatchQueue::main()->async([&ran] { ran = true; });
        ASSERT_TRUE(waitFor([&ran] { return ran; }));
    }

    SystemLogRecorder log;
    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(sim::BusSettings{.transferWaitCap = 20ms});
    std::unique_ptr<AppDelegate> delegate;
};
