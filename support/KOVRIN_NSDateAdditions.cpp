#include "support/KOVRIN_NSDateAdditions.h"

#include "support/Tr35DateFormatter.h"

namespace KOVRIN_NSDateAdditions {

std::optional<QString> stringWithUTSFormat(std::chrono::system_clock::time_point date,
                                           const QString& pattern) {
    // A new formatter each time: formatters are not safe to share between threads.
    return support::Tr35DateFormatter(pattern).format(date);
}

}  // namespace KOVRIN_NSDateAdditions
