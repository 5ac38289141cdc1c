#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class SimpleDateFormat;
U_NAMESPACE_END

namespace support {

// A date formatter for Unicode TR35 patterns ("YYYY" is the week-based year),
// backed by ICU. Without a locale and zone it uses the process's current ones
// (LANG, TZ). Not safe for concurrent use: one formatter per thread, or a lock.
class Tr35DateFormatter {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit Tr35DateFormatter(const QString& pattern);
    Tr35DateFormatter(const QString& pattern, const char* localeId, const QString& timeZoneId);
    Tr35DateFormatter(Tr35DateFormatter&&) noexcept;
    Tr35DateFormatter& operator=(Tr35DateFormatter&&) noexcept;
    ~Tr35DateFormatter();

    // Absent when the pattern could not be set up.
    std::optional<QString> format(TimePoint when) const;

  private:
    std::unique_ptr<icu::SimpleDateFormat> _format;
};

}  // namespace support
