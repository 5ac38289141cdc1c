#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace sim {

// Who a simulated device says it is: its IDs, its USB strings and its IEEE
// 1284 device ID. An absent string has no descriptor (string index 0).
struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<QString> manufacturer;
    std::optional<QString> product;
    std::optional<QString> serialNumber;
    // The device ID text, without the length that precedes it on the wire.
    QByteArray deviceId;
};

}  // namespace sim
