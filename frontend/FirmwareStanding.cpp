/*
 * Compares the firmware version a printer reports with the version in its archive row's firmware
 * file name, and words the result for a person. No file is read; the shipped version comes from
 * the file name alone.
 */
#include "frontend/FirmwareStanding.h"

#include "Classes/TBUSBPrinter.h"
#include "firmware/FirmwareArchive.h"
#include "platform/foundation/Bundle.h"
#include "protocol/InformationValues.h"

FirmwareStanding firmwareStanding(const TBUSBPrinter& printer) {
    FirmwareStanding standing;
    if (const firmware::ArchiveRow* row = firmware::archiveRowForProductID(printer.productID());
        row != nullptr && !row->fileNames.isEmpty()) {
        // "MV14 01.61.fw" loses its extension to give "MV14 01.61", whose last space-separated
        // section is "01.61".
        standing.shipped =
            firmware::splitResourceName(row->fileNames.first()).first.section(QLatin1Char(' '), -1);
    }
    const auto installed = printer.firmwareVersion();
    // Without a shipped version or an installed one, the kind stays unknown.
    if (standing.shipped.isEmpty() || !installed || installed->isEmpty()) {
        return standing;
    }
    // Both versions are scaled to whole hundredths and rounded, so texts that parse to the same
    // number compare as same despite floating-point error: 1.61 becomes 161.
    const qint64 have = qRound64(protocol::firmwareVersionNumber(installed) * 100);
    const qint64 shipped = qRound64(protocol::firmwareVersionNumber(standing.shipped) * 100);
    standing.kind = have < shipped    ? FirmwareStanding::Kind::behind
                    : have == shipped ? FirmwareStanding::Kind::same
                                      : FirmwareStanding::Kind::ahead;
    return standing;
}

std::optional<QString> firmwareStandingText(const FirmwareStanding& standing, bool translated) {
    const auto said = [translated](const QString& english) {
        return translated ? platform::localized(english) : english;
    };
    switch (standing.kind) {
        case FirmwareStanding::Kind::unknown:
            return std::nullopt;
        case FirmwareStanding::Kind::behind:
            // The version fills %1 after translation, so a translation can move the version but
            // cannot alter it.
            return said(QStringLiteral("%1 available")).arg(standing.shipped);
        case FirmwareStanding::Kind::same:
        // A printer ahead of the shipped firmware also reads as up to date.
        case FirmwareStanding::Kind::ahead:
            break;
    }
    return said(QStringLiteral("up to date"));
}
