#pragma once

#include <QString>
#include <optional>

class TBUSBPrinterTVK;

// Said before the agreement when the printer already runs the shipped
// firmware: the update installs it again. None for any other printer.
std::optional<QString> installedAgainText(TBUSBPrinterTVK& printer);
