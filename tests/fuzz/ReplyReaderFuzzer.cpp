// The reply reader takes whatever the printer sends: a fake interface hands
// out the input in chunks of the input's own choosing (short and split
// reads, failed reads), and the reply must still obey its format.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "protocol/PrinterReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::uint32_t> asked;
    std::vector<QByteArray> delivered;
    const protocol::ReplyRead read = [&](std::uint32_t wanted) -> std::optional<QByteArray> {
        asked.push_back(wanted);
        // One past the size asked for stands for a failed read.
        const auto chunk = input.ConsumeIntegralInRange<std::uint32_t>(0, wanted + 1);
        if (chunk > wanted) {
            return std::nullopt;
        }
        const std::string bytes = input.ConsumeBytesAsString(chunk);
        delivered.emplace_back(bytes.data(), qsizetype(bytes.size()));
        return delivered.back();
    };
    const protocol::ReplyReading reply = protocol::readReply(read);

    // Up to two transfers holding a carriage return, the end of a reply
    // given up on, are passed over before the length field.
    std::size_t field = 0;
    while (field < 2 && field < delivered.size() && delivered[field].contains('\r')) {
        ++field;
    }
    check(!asked.empty() && asked.size() <= field + 2);
    for (std::size_t index = 0; index <= field && index < asked.size(); ++index) {
        check(asked[index] == protocol::kReplyLengthFieldSize);
    }
    if (reply.lengthTooLong) {
        check(!reply.value && asked.size() == field + 1);
        check(protocol::replyDataLength(delivered[field]) > protocol::kLargestReplyLength);
        return 0;
    }
    if (!reply.value) {
        // Only a failed read gives no reply.
        check(delivered.size() < asked.size());
        return 0;
    }
    const std::uint32_t length = protocol::replyDataLength(delivered[field]);
    check(asked.size() == field + (length > 0 ? 2u : 1u));
    const QByteArray received = length > 0 ? delivered[field + 1] : QByteArray();
    const QByteArray& value = *reply.value;
    check(value.endsWith('\0'));
    if (const qsizetype cr = received.indexOf('\r'); cr >= 0) {
        check(value == received.left(cr) + '\0');
    } else {
        check(value.size() == std::max<qsizetype>(256, qsizetype(length) + 1));
        check(value.startsWith(received) && value.at(received.size()) == '\0');
    }
    (void)protocol::replyText(reply.value);
    return 0;
}
