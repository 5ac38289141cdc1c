#include "frontend/InstalledAgain.h"

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/Bundle.h"
#include "protocol/InformationValues.h"
#include "support/InertText.h"

std::optional<QString> installedAgainText(TBUSBPrinterTVK& printer) {
    const QString shipped =
        printer.newFirmwareVersion().value_or(QString()).section(QLatin1Char(' '), -1);
    const auto installed = printer.firmwareVersion();
    // Compared as versions in hundredths, so "2.06" reads as "02.06".
    if (shipped.isEmpty() || !installed ||
        qRound64(protocol::firmwareVersionNumber(installed) * 100) !=
            qRound64(protocol::firmwareVersionNumber(shipped) * 100)) {
        return std::nullopt;
    }
    return platform::localized(
               QStringLiteral("This printer already has %1; it will be installed again."))
        .arg(inertText(*installed));
}
