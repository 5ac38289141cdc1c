// Many arrivals, departures and power cycles of simulated printers through
// the real discovery while probes run: afterwards nothing of them is left,
// and what a cycle costs in memory is given back.
//
// TB_SOAK_CYCLES sets the plug/unplug cycles (default 1,000; power cycles
// are a fifth of them), so the sanitizer passes can run fewer.

#include <gtest/gtest.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "Classes/TBPrinters.h"
#include "SimulatedPrinterFixture.h"
#include "sim/printer/SimulatedPrinter.h"
#include "support/KOVRIN_Log.h"

namespace {

std::size_t entriesIn(const char* folder) {
    const std::filesystem::directory_iterator entries(folder);
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The process's threads and open file descriptors, and the printer objects alive.
struct Leftovers {
    std::size_t threads = entriesIn("/proc/self/task");
    std::size_t fileDescriptors = entriesIn("/proc/self/fd");
    std::size_t printerObjects = TBUSBPrinter::liveObjectCount();

    bool operator==(const Leftovers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Leftovers& counts) {
    return out << counts.threads << " threads, " << counts.fileDescriptors << " fds, "
               << counts.printerObjects << " printer objects";
}

// Bytes the program holds from malloc. Unlike the resident size, this leaves
// out pages that free() keeps for later, thread stacks cached for reuse and
// fragmentation, so only what is never given back makes it grow.
std::size_t heapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A sanitizer's allocator answers mallinfo2 with nothing and holds freed
// memory back; its leak check stands in for the comparison there.
constexpr bool heapIsMeasurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

int plugCycles() {
    const char* setting = std::getenv("TB_SOAK_CYCLES");
    const int cycles = setting != nullptr ? std::atoi(setting) : 0;
    return cycles > 0 ? cycles : 1000;
}

class Soak : public ::testing::Test {
  protected:
    void SetUp() override {
        // The diagnostic log keeps up to two megabytes in memory until it has
        // a file, and thousands of probes would fill the test's output.
        ASSERT_TRUE(KOVRIN_Log::setLogFile(logFolder.filePath(QStringLiteral("soak.log"))));
        KOVRIN_Log::setShouldLogToStdErr(false);
        platform::setSystemLogWritesToStandardError(false);
        platform::usb::setSharedRegistry(bus);
        controller = TBPrinters::create();
        controller->getPrintingDevices();
        for (const char* serial : {"A0000001", "B0000002", "C0000003"}) {
            sim::DeviceConfiguration configuration;
            configuration.identity = *sim::modelIdentity(QStringLiteral("MV-KR5"), serial);
            simulatedPrinters.push_back(sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5")));
            devices.push_back(bus->attach(configuration, simulatedPrinters.back()));
        }
    }
    void TearDown() override {
        controller->prepareForTermination();
        controller.reset();
        platform::usb::setSharedRegistry(nullptr);
        platform::setSystemLogWritesToStandardError(true);
        KOVRIN_Log::resetForTesting();
    }

    // The listed printer made for the device's current arrival, if any.
    std::shared_ptr<TBUSBPrinter> printerOf(const sim::SimulatedDevice& device) const {
        for (const auto& printer : controller->printers()) {
            if (device.isAttached() && printer->deviceObject() == device.interfaceService()) {
                return printer;
            }
        }
        return nullptr;
    }

    // Listed, and the attach decision's and the listing's probes are done.
    bool probed(const sim::SimulatedDevice& device) const {
        const auto printer = printerOf(device);
        return printer && !controller->attachInProgress() && printer->firmwareVersion() &&
               printer->printerSerialNumber() && printer->isOwned() == 0;
    }

    // Nothing of a departed device is left: not listed, no handle held.
    bool gone(const sim::SimulatedDevice& device) const {
        if (device.clientHandleCount() != 0) {
            return false;
        }
        const auto printers = controller->printers();
        return std::none_of(printers.begin(), printers.end(), [&](const auto& printer) {
            return printer->printerSerialNumber() == device.configuration().identity.serialNumber;
        });
    }

    // Starts another probe of the printer unless its last one is still queued,
    // so probes keep running without piling up.
    void keepProbing(const sim::SimulatedDevice& device) {
        const auto printer = printerOf(device);
        if (printer && probeIdle->exchange(false)) {
            printer->updateInfo();
            printer->printerCommandQueue()->async([idle = probeIdle] { *idle = true; });
        }
    }

    // The simulator records all traffic for tests to read; what it keeps is
    // no part of the program's memory.
    void forgetTraffic() {
        for (const auto& device : devices) {
            device->forgetTraffic();
        }
        for (const auto& printer : simulatedPrinters) {
            printer->clearReceivedFrames();
        }
    }

    // Only C stays, listed and probed, with nothing queued behind it.
    void waitForQuiet() {
        ASSERT_TRUE(waitFor([&] {
            return gone(*devices[0]) && gone(*devices[1]) && probed(*devices[2]) &&
                   probeIdle->load() && TBUSBPrinter::liveObjectCount() == 1;
        })) << "listed: "
            << controller->printers().size();
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return platform::runMainQueueUntil(condition, 20s);
    }

    QTemporaryDir logFolder;
    std::shared_ptr<sim::SimulatedUsbBus> bus =
        std::make_shared<sim::SimulatedUsbBus>(sim::BusSettings{.reEnumerationAbsence = 2ms,
                                                                .powerCycleAbsence = 2ms,
                                                                .transferWaitCap = 20ms,
                                                                .transferJitter = 100us});
    std::shared_ptr<TBPrinters> controller;
    std::vector<std::shared_ptr<sim::SimulatedDevice>> devices;
    std::vector<std::shared_ptr<sim::SimulatedPrinter>> simulatedPrinters;
    std::shared_ptr<std::atomic<bool>> probeIdle = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

TEST_F(Soak, PrintersComingGoingAndPowerCyclingLeaveNothingBehind) {
    const int cycles = plugCycles();
    const std::array roaming{devices[0], devices[1]};
    sim::SimulatedDevice& staying = *devices[2];
    const auto allGone = [&] {
        return std::all_of(devices.begin(), devices.end(),
                           [&](const auto& device) { return gone(*device); }) &&
               TBUSBPrinter::liveObjectCount() == 0;
    };

    // Whatever Qt and the controller start once is started before counting.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(devices.begin(), devices.end(),
                           [&](const auto& device) { return probed(*device); });
    }));
    for (const auto& device : devices) {
        device->unplug();
    }
    ASSERT_TRUE(waitFor(allGone));
    const Leftovers baseline;
    staying.plugBack();
    std::size_t heapAtOneTenth = 0;

    // Each roaming printer leaves at once, while its attach runs, or while a
    // probe of its own runs, in turn; the staying one is probed throughout.
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        sim::SimulatedDevice& device = *roaming[static_cast<std::size_t>(cycle % 2)];
        device.plugBack();
        keepProbing(staying);
        if (cycle % 3 == 1) {
            ASSERT_TRUE(waitFor([&] { return printerOf(device) != nullptr; })) << cycle;
        } else if (cycle % 3 == 2) {
            ASSERT_TRUE(waitFor([&] { return probed(device); })) << cycle;
            printerOf(device)->updateInfo();
        }
        device.unplug();
        ASSERT_TRUE(waitFor([&] { return gone(device); })) << cycle;
        forgetTraffic();
        if (cycle == cycles / 10) {
            waitForQuiet();
            heapAtOneTenth = heapBytesInUse();
        }
    }
    waitForQuiet();
    const std::size_t heapAtEnd = heapBytesInUse();

    // Power cycles of every printer in turn, every other one in the middle of a probe.
    for (const auto& device : roaming) {
        device->plugBack();
    }
    for (int cycle = 0; cycle < cycles / 5; ++cycle) {
        sim::SimulatedDevice& device = *devices[static_cast<std::size_t>(cycle % 3)];
        ASSERT_TRUE(waitFor([&] { return probed(device); })) << cycle;
        if (cycle % 2 == 0) {
            printerOf(device)->updateInfo();
        }
        device.powerCycle();
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(devices.begin(), devices.end(),
                           [&](const auto& device) { return probed(*device); });
    }));
    for (const auto& device : devices) {
        device->unplug();
    }

    EXPECT_TRUE(waitFor([&] { return allGone() && Leftovers() == baseline; }))
        << "now " << Leftovers() << "; before the cycles " << baseline;
    if (heapIsMeasurable()) {
        // Queues' and caches' capacities move the figure by up to about 200 KB
        // either way; a printer object or its queue left per cycle adds megabytes.
        const auto growth = static_cast<double>(heapAtEnd) - static_cast<double>(heapAtOneTenth);
        EXPECT_LT(growth, 512.0 * 1024)
            << "from " << heapAtOneTenth << " to " << heapAtEnd << " bytes between cycle "
            << cycles / 10 << " and " << cycles;
    }
}
