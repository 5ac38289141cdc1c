/*
 * Builds identities for the family's simulated printer models from a fixed table of names and
 * product IDs. A lookup matches the name in any letter case. It then fills in the vendor, product
 * ID, USB strings and an IEEE 1284 device ID whose manufacturer and model fields come from the
 * same values.
 */
#include "sim/ModelIdentities.h"

#include <array>
#include <cstdint>

#include "UsbIds.h"

namespace sim {
namespace {

struct Model {
    const char* name;
    std::uint16_t productId;
};

constexpr std::array kModels = {
    Model{"MV14", usbids::kProductMV14},   Model{"MV18", usbids::kProductMV18},
    Model{"MV18X", usbids::kProductMV18X}, Model{"MV-KR5", usbids::kProductMVKR5},
    Model{"MV26", usbids::kProductMV26},   Model{"MV28", usbids::kProductMV28},
};

const QString kManufacturer = QStringLiteral("Tavikon");

}  // namespace

QStringList simulatedModelNames() {
    QStringList names;
    for (const Model& model : kModels) {
        names.append(QString::fromLatin1(model.name));
    }
    return names;
}

std::optional<DeviceIdentity> modelIdentity(const QString& model, const QString& serialNumber) {
    for (const Model& candidate : kModels) {
        const QString name = QString::fromLatin1(candidate.name);
        // A linear scan of the table; a name matching no entry falls through to an empty result.
        if (name.compare(model, Qt::CaseInsensitive) != 0) {
            continue;
        }
        DeviceIdentity identity;
        identity.vendorId = usbids::kVendor;
        identity.productId = candidate.productId;
        identity.manufacturer = kManufacturer;
        // The table's spelling is used, so a name asked for in lower case still shows in the
        // table's case.
        identity.product = name;
        identity.serialNumber = serialNumber;
        // The filled template is sent as UTF-8; %1 appears twice, so both the MFG and DES fields
        // carry the manufacturer.
        identity.deviceId =
            QStringLiteral("MFG:%1;CMD:TVKRASTER,DSUB;MDL:%2;CLS:PRINTER;DES:%1 %2;")
                .arg(kManufacturer, name)
                .toUtf8();
        return identity;
    }
    return std::nullopt;
}

}  // namespace sim
