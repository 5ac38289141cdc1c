// Throughput of the two checks every update file goes through.

#include <benchmark/benchmark.h>

#include "UpdateFiles.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"
#include "firmware/SRecordCheck.h"

namespace {

void SRecordCheck(benchmark::State& state) {
    // The benchmark argument goes into the generated file; throughput below is counted on the
    // file's actual size.
    const QByteArray file = updatefiles::sRecordFile("bench", std::uint32_t(state.range(0)), 1);
    for (auto _ : state) {
        // DoNotOptimize keeps the result in use, so the check is not dropped as dead code.
        benchmark::DoNotOptimize(firmware::verifySRecData(file));
    }
    // Each iteration counts the whole file, so the report gives bytes per second.
    state.SetBytesProcessed(qint64(state.iterations()) * file.size());
}
// 256 << 10 is 256 KiB and 16 << 20 is 16 MiB.
BENCHMARK(SRecordCheck)->Arg(256 << 10)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void KeyedDigestText(benchmark::State& state) {
    const QByteArray data = updatefiles::randomBytes(qsizetype(state.range(0)), 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(firmware::digestText(data, firmware::digestKey()));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}
// Inputs of 64 KiB and 32 MiB of generated bytes.
BENCHMARK(KeyedDigestText)->Arg(64 << 10)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
