#pragma once

#include "Classes/TBUSBPrinter.h"

// The printer family's device object: the class every listed printer has.
class TBUSBPrinterTVK : public TBUSBPrinter {
  public:
    explicit TBUSBPrinterTVK(CreationKey key) : TBUSBPrinter(key) {}

    // The family's two vendor IDs and the MV-KR5's product ID, a new set on every call.
    static std::optional<IndexSet> supportedVendorIDs();
    static std::optional<IndexSet> supportedProductIDs();
    std::optional<IndexSet> supportedVendorIDsOfClass() const override;
    std::optional<IndexSet> supportedProductIDsOfClass() const override;
};
