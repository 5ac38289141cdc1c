#pragma once

#include <QLatin1StringView>
#include <QString>
#include <optional>

// The status the printer reports while it waits in its firmware-update mode;
// every other status is a number ("00000" is an idle printer).
inline constexpr QLatin1StringView kFirmwareUpdateModeStatus{"FU00001"};

// The window's text for a status code: "FU00001" exactly, else the code's
// leading decimal number ("01000" is "Cover Open", letters alone count as 0);
// "<NULL>" for no status at all. The texts are shown as they are, untranslated.
QString stringForMVStatusString(const std::optional<QString>& status);
