/*
 * Turns a zero-terminated byte string in a chosen encoding into a QString. It finds the end by the
 * first all-zero code unit within an optional byte bound, skips a UTF-8 byte-order mark itself,
 * and lets the ICU converter it picks handle a UTF-16 or UTF-32 mark. Decoding is strict, so any
 * invalid byte yields absent, as do a null pointer, an unknown encoding, a bound shorter than one
 * unit and a text too long for ICU. A text that ends at once gives an empty string, not absent.
 */
#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "support/KOVRIN_NSStringAdditions.h"

namespace KOVRIN_NSStringAdditions {
namespace {

// The bytes one code unit takes: what "." takes in the encoding.
std::size_t unitSize(StringEncoding encoding) {
    // Any value outside the listed encodings gives 0, which stringWithCString refuses.
    switch (encoding) {
        case StringEncoding::ASCII:
        case StringEncoding::ISOLatin1:
        case StringEncoding::UTF8:
            return 1;
        case StringEncoding::UTF16:
        case StringEncoding::UTF16BigEndian:
        case StringEncoding::UTF16LittleEndian:
            return 2;
        case StringEncoding::UTF32:
        case StringEncoding::UTF32BigEndian:
        case StringEncoding::UTF32LittleEndian:
            return 4;
    }
    return 0;
}

// ICU's "UTF-16" and "UTF-32" converters read a byte-order mark, skip it and
// follow it, whatever order the encoding names.
const char* converterName(StringEncoding encoding, bool startsWithByteOrderMark) {
    constexpr bool littleEndianHost = std::endian::native == std::endian::little;
    switch (encoding) {
        case StringEncoding::ASCII:
            return "US-ASCII";
        case StringEncoding::ISOLatin1:
            return "ISO-8859-1";
        case StringEncoding::UTF8:
            return "UTF-8";
        case StringEncoding::UTF16:
            // Without a mark, plain UTF16 and UTF32 are read in the host's byte order.
            return startsWithByteOrderMark ? "UTF-16" : littleEndianHost ? "UTF-16LE" : "UTF-16BE";
        case StringEncoding::UTF16BigEndian:
            return startsWithByteOrderMark ? "UTF-16" : "UTF-16BE";
        case StringEncoding::UTF16LittleEndian:
            return startsWithByteOrderMark ? "UTF-16" : "UTF-16LE";
        case StringEncoding::UTF32:
            return startsWithByteOrderMark ? "UTF-32" : littleEndianHost ? "UTF-32LE" : "UTF-32BE";
        case StringEncoding::UTF32BigEndian:
            return startsWithByteOrderMark ? "UTF-32" : "UTF-32BE";
        case StringEncoding::UTF32LittleEndian:
            return startsWithByteOrderMark ? "UTF-32" : "UTF-32LE";
    }
    return nullptr;
}

// A terminator is a whole code unit of zero bytes, so a UTF-16 text ends at two zero bytes, not at
// the first zero byte.
bool isZeroUnit(const unsigned char* unit, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (unit[i] != 0) {
            return false;
        }
    }
    return true;
}

bool startsWithByteOrderMark(const unsigned char* text, std::size_t length, std::size_t unit) {
    // Only UTF-16 and UTF-32 are checked here; the caller skips the UTF-8 mark itself.
    if (length < unit || unit < 2) {
        return false;
    }
    const auto is = [text, unit](std::initializer_list<unsigned char> mark) {
        return std::equal(mark.begin(), mark.end(), text, text + unit);
    };
    // Both byte orders count, and the "UTF-16" or "UTF-32" converter then reads which one it is.
    return unit == 2 ? is({0xFE, 0xFF}) || is({0xFF, 0xFE})
                     : is({0x00, 0x00, 0xFE, 0xFF}) || is({0xFF, 0xFE, 0x00, 0x00});
}

// Stops at the first byte that is not valid in the encoding instead of
// substituting U+FFFD, so such bytes give absent.
std::optional<QString> decode(const char* converter, const char* text, std::size_t length) {
    // Keeps length + 1 within the int32_t that ICU takes for both capacity and length.
    if (length > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() - 1)) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUConverterPointer decoder(ucnv_open(converter, &status));
    // If ucnv_open failed, status already holds the failure, and the check below reports it.
    ucnv_setToUCallBack(decoder.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // No supported encoding yields more UTF-16 units than it has bytes.
    const auto capacity = static_cast<int32_t>(length) + 1;
    QString result(capacity, Qt::Uninitialized);
    const int32_t produced =
        ucnv_toUChars(decoder.getAlias(), reinterpret_cast<UChar*>(result.data()), capacity, text,
                      static_cast<int32_t>(length), &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // produced counts the UTF-16 units written, so the uninitialized tail is cut off.
    result.truncate(produced);
    return result;
}

}  // namespace

std::optional<QString> stringWithCString(const char* bytes, std::size_t maxLength,
                                         StringEncoding encoding) {
    const std::size_t unit = unitSize(encoding);
    // A maxLength of 0 means no bound but the terminator itself.
    if (bytes == nullptr || unit == 0 || (maxLength != 0 && maxLength < unit)) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const std::size_t limit = maxLength == 0 ? std::numeric_limits<std::size_t>::max() : maxLength;

    std::size_t start = 0;
    // Skips the UTF-8 byte-order mark; start then counts from after it.
    if (encoding == StringEncoding::UTF8 && (maxLength == 0 || maxLength >= 4) && data[0] == 0xEF &&
        data[1] == 0xBB && data[2] == 0xBF) {
        start = 3;
    }
    std::size_t end = start;
    // With a bound, scanning stops when less than one unit remains, so the bytes of a partial unit
    // are dropped: maxLength 5 in UTF-16 checks the units at 0 and 2 and ignores byte 4. Without a
    // bound, the text must end in a zero unit.
    while (limit - end >= unit && !isZeroUnit(data + end, unit)) {
        end += unit;
    }
    // A terminator at the start, or a text that is only a UTF-8 mark, gives an empty string.
    if (end == start) {
        return QString{};
    }
    const std::size_t length = end - start;
    return decode(converterName(encoding, startsWithByteOrderMark(data + start, length, unit)),
                  bytes + start, length);
}

}  // namespace KOVRIN_NSStringAdditions
