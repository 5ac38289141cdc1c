// The window with many simulated MV-KR5s, offscreen: how long until every
// printer shows its firmware version and status, and the longest the main
// thread stays away from its event loop meanwhile. Beside it, the command
// line's `info` over as many printers, the time the window should keep
// within 1.5 times (plus the screenshot's settle). Target for the stall:
// under 16 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "QuietRun.h"

#include "Classes/TBPrinters.h"
#include "Classes/TBUSBPrinter.h"
#include "app/AppDelegate.h"
#include "app/MainWindow.h"
#include "app/WindowBackend.h"
#include "frontend/UsbBackend.h"

extern char** environ;

namespace {

constexpr const char* kPrinter = "MV-KR5";
constexpr int kLimitMs = 60'000;
constexpr qint64 kAfterSettleNs = 500'000'000;

bool settled(const TBPrinters& controller, std::size_t expected) {
    const auto printers = controller.printers();
    return printers.size() == expected &&
           std::all_of(printers.begin(), printers.end(), [](const auto& printer) {
               return printer->firmwareVersion() && printer->printerStatus();
           });
}

void WindowSettles(benchmark::State& state) {
    const auto printers = static_cast<std::size_t>(state.range(0));
    double longestStallMs = 0;
    for (auto _ : state) {
        UsbBackend backend(
            QStringList(static_cast<qsizetype>(printers), QString::fromLatin1(kPrinter)));
        AppDelegate delegate;
        MainWindow& window = delegate.window();
        connectWindowToBackend(window, backend);
        delegate.applicationDidFinishLaunching();
        window.show();

        // A zero timer runs whenever the loop is free: the gap between two
        // of its runs is how long the loop was not.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QElapsedTimer total;
        total.start();
        // The stalls are watched a while past the settle too, for the work
        // the last changes set off (the columns are fitted after a pause).
        qint64 settledAtNs = -1;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestStallMs =
                std::max(longestStallMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
            if (settledAtNs < 0 && settled(*delegate.controller(), printers)) {
                settledAtNs = total.nsecsElapsed();
            }
            if ((settledAtNs >= 0 && total.nsecsElapsed() - settledAtNs > kAfterSettleNs) ||
                total.elapsed() > kLimitMs) {
                QCoreApplication::exit(0);
            }
        });
        tick.start(0);
        QApplication::exec();
        state.SetIterationTime(
            static_cast<double>(settledAtNs >= 0 ? settledAtNs : total.nsecsElapsed()) / 1e9);
        if (!settled(*delegate.controller(), printers)) {
            state.SkipWithError("the printers did not settle");
            break;
        }
    }
    state.counters["printers"] = static_cast<double>(printers);
    state.counters["longest_stall_ms"] = longestStallMs;
}
BENCHMARK(WindowSettles)->Arg(128)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::filesystem::path programBeside(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// Runs `tbprinters-cli --simulate PRINTERS info`, quietly; its exit status.
int cliInfo(int printers) {
    std::string simulate = kPrinter;
    for (int index = 1; index < printers; ++index) {
        simulate += std::string(",") + kPrinter;
    }
    const std::string program = programBeside("tbprinters-cli").string();
    std::vector<std::string> words{program, "--simulate", simulate, "info"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return runQuietly(program, argv, environ);
}

void CliInfo(benchmark::State& state) {
    const int printers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (cliInfo(printers) != 0) {
            state.SkipWithError("info failed");
            break;
        }
    }
    state.counters["printers"] = printers;
}
BENCHMARK(CliInfo)->Arg(128)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The program's folders in a fresh one, so no earlier run's history or
    // settings take part.
    QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        qputenv(variable, QFile::encodeName(home.path()));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
