#pragma once

#include <span>

#include <QString>
#include <cstdint>
#include <optional>

#include "protocol/ColorTableQueries.h"

// The printer family's models, told apart by USB product ID.
namespace TBUSBPrinterTVKModels {

enum class USBSerialOption {
    none,
    always,
    // Only from firmware 2.04 on.
    fromFirmware204,
};

struct Model {
    const char* name;
    std::uint16_t productID;
    // Picture resource name; none for a model without a picture.
    const char* pictureName;
    protocol::ColorTableLayout colorTables;
    USBSerialOption usbSerialOption;
};

// The six models, in the family's order.
std::span<const Model> models();
// The model with this product ID; none for an ID outside the family.
const Model* modelForProductID(std::uint16_t productID);

}  // namespace TBUSBPrinterTVKModels
