// The whole update of simulated MV-KR5s in one process of the command line:
// one printer alone against eight updated together. Each printer has its own
// command queue and the device waits overlap, so eight should take at most
// 1.3 times as long as one. Timings are scaled so a run takes a few seconds;
// the same scale for both.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QuietRun.h"

extern char** environ;

namespace {

constexpr const char* kPrinter = "MV-KR5:time-scale=0.2";

std::filesystem::path programBeside(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// A fresh folder, so no history or saved printer state of an earlier run
// carries over into this one.
std::string freshFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tb-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Runs `tbprinters-cli --simulate PRINTERS update --all --yes`, quietly; its exit status.
int updateTogether(int printers, const std::string& home) {
    std::string simulate = kPrinter;
    for (int index = 1; index < printers; ++index) {
        simulate += std::string(",") + kPrinter;
    }
    const std::string program = programBeside("tbprinters-cli").string();
    std::vector<std::string> words{program, "--simulate", simulate, "update", "--all", "--yes"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> settings{"XDG_DATA_HOME=" + home + "/data",
                                      "XDG_CONFIG_HOME=" + home + "/config",
                                      "XDG_STATE_HOME=" + home + "/state"};
    std::vector<char*> envp;
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    for (char** each = environ; *each; ++each) {
        const std::string_view entry(*each);
        if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
            !entry.starts_with("XDG_STATE_HOME=")) {
            envp.push_back(*each);
        }
    }
    envp.push_back(nullptr);

    return runQuietly(program, argv, envp.data());
}

void UpdateTogether(benchmark::State& state) {
    const int printers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string home = freshFolder();
        state.ResumeTiming();
        const int exitStatus = updateTogether(printers, home);
        state.PauseTiming();
        std::filesystem::remove_all(home);
        state.ResumeTiming();
        if (exitStatus != 0) {
            state.SkipWithError("the update did not succeed on every printer");
            break;
        }
    }
    state.counters["printers"] = printers;
}
BENCHMARK(UpdateTogether)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
