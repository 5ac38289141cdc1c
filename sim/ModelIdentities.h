#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "sim/DeviceIdentity.h"

namespace sim {

// The family's models the bus can attach by name: MV14, MV18, MV18X, MV-KR5,
// MV26, MV28.
QStringList simulatedModelNames();

// A plausible identity of the named model (any letter case) with the given
// serial number; none for a name outside the family.
std::optional<DeviceIdentity> modelIdentity(const QString& model, const QString& serialNumber);

}  // namespace sim
