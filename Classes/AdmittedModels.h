#pragma once

#include <QLatin1StringView>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <set>

// Which models of the family discovery turns into device objects: the MV-KR5,
// unless the user default "admittedModels" (a list of model names, or "all")
// or a front end's --admit for one run admits more.
namespace AdmittedModels {

inline constexpr QLatin1StringView kDefaultsKey{"admittedModels"};

// "MV14,MV28" or "all" to model names; none, with error set, for a name
// outside the family.
std::optional<QStringList> parse(const QString& text, QString& error);
// Overrides the user default for this run; none goes back to it.
void setForRun(const std::optional<QStringList>& models);
// The admitted models' product IDs.
std::set<std::uint16_t> productIDs();
// Admits the model from now on: adds it to the user default, and to this
// run's own list where there is one.
void admit(const QString& model);

}  // namespace AdmittedModels
