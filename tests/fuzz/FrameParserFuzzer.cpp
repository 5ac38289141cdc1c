// The simulated printer takes frames off the wire however the host cuts
// them: any bytes, split into transfers of the input's own choosing, give
// the same frames as the whole stream in one transfer, never a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "sim/printer/FrameParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    sim::FrameParser split;
    std::vector<sim::ReceivedFrame> frames;
    QByteArray stream;
    while (input.remaining_bytes() > 0) {
        const auto chunk = input.ConsumeIntegralInRange<std::size_t>(0, 80);
        const std::string bytes = input.ConsumeBytesAsString(chunk);
        const QByteArray transfer(bytes.data(), qsizetype(bytes.size()));
        stream.append(transfer);
        for (sim::ReceivedFrame& frame : split.take(transfer)) {
            frames.push_back(std::move(frame));
        }
    }
    sim::FrameParser whole;
    const std::vector<sim::ReceivedFrame> wholeFrames = whole.take(stream);

    check(frames.size() == wholeFrames.size() && split.discarded() == whole.discarded());
    qsizetype taken = split.discarded().size();
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const sim::ReceivedFrame& frame = frames[index];
        check(frame.raw == wholeFrames[index].raw && frame.command == wholeFrames[index].command);
        check(frame.raw.size() >= sim::FrameParser::kHeaderSize && frame.raw.startsWith("\x1BP"));
        check(frame.payload == frame.raw.mid(sim::FrameParser::kHeaderSize));
        check(frame.name.size() == 6 && frame.subCommand.size() <= 16);
        taken += frame.raw.size();
    }
    check(taken <= stream.size());
    return 0;
}
