#pragma once

#include <QString>
#include <optional>

class TBUSBPrinter;

// Where a printer's firmware stands against the shipped one, compared as
// versions in hundredths, so "2.06" reads as "02.06".
struct FirmwareStanding {
    enum class Kind { unknown, behind, same, ahead };
    Kind kind = Kind::unknown;
    // The shipped version, as its file names it; empty when not known.
    QString shipped;
};
// The shipped version is the one the digest table names for the model: no
// file is read, so any front end may ask at any time, on any thread.
FirmwareStanding firmwareStanding(const TBUSBPrinter& printer);

// What a person reads: "02.06 available" for a printer behind, "up to date"
// otherwise, in English or in the user's language; none while the printer's
// firmware or the shipped one is not known.
std::optional<QString> firmwareStandingText(const FirmwareStanding& standing, bool translated);
