/*
 * Wraps an ICU SimpleDateFormat built from a TR35 pattern, either for the default locale and time
 * zone or for a named locale and zone. A pattern that ICU rejects leaves the formatter empty, and
 * format then always returns nothing. Formatting converts the time point to milliseconds since the
 * Unix epoch, which is ICU's UDate, and copies ICU's UTF-16 result into a QString.
 */
#include "support/Tr35DateFormatter.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace support {
namespace {

icu::UnicodeString toUnicode(const QString& text) {
    return {reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size())};
}

std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QString& pattern,
                                                  const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), locale, status);
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

}  // namespace

Tr35DateFormatter::Tr35DateFormatter(const QString& pattern)
    : _format(makeFormat(pattern, icu::Locale::getDefault())) {}

Tr35DateFormatter::Tr35DateFormatter(const QString& pattern, const char* localeId,
                                     const QString& timeZoneId)
    : _format(makeFormat(pattern, icu::Locale(localeId))) {
    if (_format) {
        // adoptTimeZone takes ownership of the zone object created here. The zone is only set when
        // the format was built, since an empty _format has nothing to adopt it.
        _format->adoptTimeZone(icu::TimeZone::createTimeZone(toUnicode(timeZoneId)));
    }
}

Tr35DateFormatter::Tr35DateFormatter(Tr35DateFormatter&&) noexcept = default;
Tr35DateFormatter& Tr35DateFormatter::operator=(Tr35DateFormatter&&) noexcept = default;
Tr35DateFormatter::~Tr35DateFormatter() = default;

std::optional<QString> Tr35DateFormatter::format(TimePoint when) const {
    if (!_format) {
        return std::nullopt;
    }
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    icu::UnicodeString text;
    _format->format(static_cast<UDate>(millis), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace support
