#pragma once

#include <QByteArray>
#include <cstdint>

namespace sim {

// The kinds of transfer a fault can be injected into.
enum class TransferKind { bulkOut, bulkIn, control };

// A bulk OUT transfer as the device received it.
struct BulkOutTransfer {
    std::uint8_t endpoint = 0;
    QByteArray bytes;
};

// The setup stage of a control request the device received.
struct ControlSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    bool operator==(const ControlSetup&) const = default;
};

}  // namespace sim
