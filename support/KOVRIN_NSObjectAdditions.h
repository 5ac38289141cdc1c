#pragma once

#include <QString>
#include <optional>

namespace KOVRIN_NSObjectAdditions {

// The path of the running executable; absent when the system does not tell.
std::optional<QString> pathToSelf();

}  // namespace KOVRIN_NSObjectAdditions
