/*
 * Maps a USB product ID to one of the family's models, each with its name, picture resource,
 * colour-table layout and USB serial option, all held in one constant table. models() hands out
 * that table as it stands, and modelForProductID searches it.
 */
#include "Classes/TBUSBPrinterTVKModels.h"

#include <array>

#include "UsbIds.h"

namespace TBUSBPrinterTVKModels {
namespace {

using protocol::ColorTableLayout;

// The order here is the order models() returns. A product ID should appear only once, since
// modelForProductID returns the first entry that matches. MV18X has a null picture name.
constexpr std::array kModels = {
    Model{"MV14", usbids::kProductMV14, "TVK_MV_Series", ColorTableLayout::single,
          USBSerialOption::none},
    Model{"MV18", usbids::kProductMV18, "TVK_MV_Series", ColorTableLayout::single,
          USBSerialOption::none},
    Model{"MV18X", usbids::kProductMV18X, nullptr, ColorTableLayout::single, USBSerialOption::none},
    Model{"MV-KR5", usbids::kProductMVKR5, "TVK_KR_Series", ColorTableLayout::single,
          USBSerialOption::fromFirmware204},
    Model{"MV26", usbids::kProductMV26, "MV26A_LSide", ColorTableLayout::three,
          USBSerialOption::always},
    Model{"MV28", usbids::kProductMV28, "MV28", ColorTableLayout::eight, USBSerialOption::always},
};

}  // namespace

std::span<const Model> models() {
    return kModels;
}

// A linear search over the table. An ID outside it gives nullptr, never a default model, so
// callers must check before they dereference.
const Model* modelForProductID(std::uint16_t productID) {
    for (const Model& model : kModels) {
        if (model.productID == productID) {
            return &model;
        }
    }
    return nullptr;
}

}  // namespace TBUSBPrinterTVKModels
