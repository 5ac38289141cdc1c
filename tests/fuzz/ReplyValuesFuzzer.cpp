// The information and colour-table queries read values out of whatever text
// the printer answers: any reply gives a value of the expected form, never
// a crash.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "protocol/ColorTableQueries.h"
#include "protocol/InformationValues.h"
#include "protocol/PrinterReply.h"
#include "protocol/StatusText.h"

namespace {

// True only when the whole text parses as a 64-bit decimal integer, so an empty or partly numeric
// text fails.
bool isDecimalNumber(const QString& text) {
    bool read = false;
    (void)text.toLongLong(&read);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto length =
        input.ConsumeIntegralInRange<std::uint32_t>(0, protocol::kLargestReplyLength);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    // The received bytes are cut to the declared length and may fall short of it.
    const QByteArray received = QByteArray(bytes.data(), qsizetype(bytes.size())).left(length);
    const std::optional<QByteArray> reply = protocol::replyValue(received, length);
    const std::optional<QString> text = protocol::replyText(reply);
    // Any cut reply must still give a text.
    check(text.has_value());

    const QString version = protocol::firmwareVersionFromReply(*text);
    check(version == version.trimmed());
    const QString counter = protocol::lifetimeCounterFromReply(*text);
    // A reply starting "CL" must give a number. Any other reply comes back unchanged.
    check(text->startsWith(QLatin1StringView("CL")) ? isDecimalNumber(counter) : counter == *text);
    const QString option = protocol::usbISerialValueFromReply(*text);
    // A non-empty reply must give a number, and an empty one gives an empty value.
    check(text->isEmpty() ? option.isEmpty() : isDecimalNumber(option));
    (void)protocol::boolValue(text);
    check(std::isfinite(protocol::firmwareVersionNumber(text)));
    check(!stringForMVStatusString(text).isEmpty());

    const QString answer = protocol::colorTableAnswer(reply);
    check(answer == text->trimmed());
    // A missing reply reads as the text "NULL".
    check(protocol::colorTableAnswer(std::nullopt) == QLatin1StringView("NULL"));
    return 0;
}
