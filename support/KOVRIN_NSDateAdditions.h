#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace KOVRIN_NSDateAdditions {

// The date formatted with a Unicode TR35 pattern in the current locale and time
// zone; absent when the pattern cannot be used.
std::optional<QString> stringWithUTSFormat(std::chrono::system_clock::time_point date,
                                           const QString& pattern);

}  // namespace KOVRIN_NSDateAdditions
