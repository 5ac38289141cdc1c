/*
 * Warns before an update that only reinstalls the running firmware, naming that version through
 * inertText.
 */
#include "frontend/InstalledAgain.h"

#include "Classes/TBUSBPrinterTVK.h"
#include "frontend/FirmwareStanding.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

std::optional<QString> installedAgainText(TBUSBPrinterTVK& printer) {
    // Behind, ahead and unknown printers get no text.
    if (firmwareStanding(printer).kind != FirmwareStanding::Kind::same) {
        return std::nullopt;
    }
    return platform::localized(
               QStringLiteral("This printer already has %1; it will be installed again."))
        .arg(inertText(printer.firmwareVersion().value_or(QString())));
}
