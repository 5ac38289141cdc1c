#include "Classes/TBUSBPrinterTVK.h"

#include "UsbIds.h"

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedVendorIDs() {
    return IndexSet{usbids::kVendor, usbids::kVendorAlt};
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedProductIDs() {
    return IndexSet{usbids::kProductMVKR5};
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedVendorIDsOfClass() const {
    return supportedVendorIDs();
}

std::optional<TBUSBPrinter::IndexSet> TBUSBPrinterTVK::supportedProductIDsOfClass() const {
    return supportedProductIDs();
}
