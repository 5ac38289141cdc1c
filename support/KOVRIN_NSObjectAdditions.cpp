/*
 * Finds the running program's own path by reading the /proc/self/exe link, and gives nothing when
 * the link cannot be read or is empty.
 */
#include "support/KOVRIN_NSObjectAdditions.h"

#include <filesystem>
#include <system_error>

namespace KOVRIN_NSObjectAdditions {

std::optional<QString> pathToSelf() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(self.native());
}

}  // namespace KOVRIN_NSObjectAdditions
