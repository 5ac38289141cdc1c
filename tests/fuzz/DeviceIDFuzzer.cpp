// The IEEE 1284 device ID comes from the printer as it likes: any reply
// gives a text bounded by the bytes received, or none, and its fields are
// found without a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "protocol/DeviceID.h"

using KOVRIN_NSStringAdditions::CompareOptions;

namespace {

QString textOf(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto options = CompareOptions::fromInt(input.ConsumeIntegral<std::uint8_t>() & 0x4F);
    const bool inclusive = input.ConsumeBool();
    const QString prefix = textOf(input.ConsumeRandomLengthString(16));
    const QString terminator = textOf(input.ConsumeRandomLengthString(16));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QByteArrayView received(bytes.data(), qsizetype(bytes.size()));

    const std::optional<QString> text = protocol::deviceIDText(received);
    if (received.size() < 2) {
        check(!text);
        return 0;
    }
    if (!text) {
        return 0;
    }
    if (protocol::deviceIDDeclaredLength(received) == 0) {
        check(*text == QLatin1StringView("(null)"));
        return 0;
    }
    // Nothing but the bytes received after the length (a byte-order mark is kept).
    check(received.sliced(2).startsWith(text->toUtf8()) && !text->contains(QChar(0)));

    for (const auto& prefixes : {std::initializer_list<const char*>{"MFG:", "MANUFACTURER:"},
                                 std::initializer_list<const char*>{"MDL:", "MODEL:"},
                                 std::initializer_list<const char*>{"SERN:"}}) {
        if (const auto value = protocol::deviceIDField(*text, prefixes)) {
            check(!value->contains(QLatin1Char(';')) && text->contains(*value));
        }
    }
    const auto part = protocol::substringFromString(*text, prefix, terminator, options, inclusive);
    check(!part || text->contains(*part));
    return 0;
}
