/*
 * Switches the USB serial-number option of TBUSBPrinterTVK printers, checking them all before
 * writing to any. refusal examines each printer in turn: whether another program holds it, whether
 * it is of that class and supports the option, whether an update runs, and whether it sits in its
 * firmware update mode. Any refusal stops the run before a write. The printers are then changed
 * one at a time; each change's callback result is awaited on the main queue up to a limit and
 * turned into a message by failureText. The first failure or timeout ends the run, leaving earlier
 * printers already changed and later ones untouched.
 */
#include "cli/UsbSerialCommand.h"

#include <QStringList>
#include <memory>

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/dispatch/RunMainQueue.h"
#include "platform/foundation/Bundle.h"
#include "protocol/StatusText.h"

namespace {

using Change = TBUSBPrinterTVK::USBSerialChange;

// Why this printer's option cannot be switched; none when it can.
std::optional<QString> refusal(const std::shared_ptr<TBUSBPrinter>& printer) {
    // A printer of another class gets a null family here and is refused below as having no option.
    const auto* family = dynamic_cast<const TBUSBPrinterTVK*>(printer.get());
    // First: a printer another program updates is not even read, so what it
    // supports is not known.
    if (family != nullptr) {
        // The text from changeRefusal becomes the tail of this sentence.
        if (auto owned = family->changeRefusal(protocol::CommandEffect::changesSetting)) {
            // Its closing full stop would meet the line's own ending.
            if (owned->endsWith(QLatin1Char('.'))) {
                // A refusal such as "X." becomes "X", so the combined line ends only once.
                owned->chop(1);
            }
            return platform::localized(QStringLiteral("the printer %1 cannot be changed now: %2"))
                .arg(printer->keyUSBdevice(), *owned);
        }
    }
    if (family == nullptr || !family->hasISerialSupport()) {
        return platform::localized(QStringLiteral("the printer %1 has no USB serial-number option"))
            .arg(printer->keyUSBdevice());
    }
    if (family->inFirmwareUpdate()) {
        return platform::localized(QStringLiteral("the printer %1 is being updated"))
            .arg(printer->keyUSBdevice());
    }
    // Its boot loader answers none of the option's commands.
    if (family->printerStatus() == stringForMVStatusString(QString(kFirmwareUpdateModeStatus))) {
        // The status is compared as display text, against the firmware update mode's status code
        // made into its string.
        return platform::localized(QStringLiteral("the printer %1 is in its firmware update mode"))
            .arg(printer->keyUSBdevice());
    }
    // No refusal means this printer may be switched.
    return std::nullopt;
}

std::optional<QString> failureText(const QString& key, Change change) {
    switch (change) {
        case Change::changed:
            return std::nullopt;
        case Change::busy:
            return platform::localized(
                       QStringLiteral("the printer %1 is busy; its option was not changed"))
                .arg(key);
        case Change::unsupported:
            return platform::localized(
                       QStringLiteral("the printer %1 has no USB serial-number option"))
                .arg(key);
        case Change::refused:
            return platform::localized(
                       QStringLiteral(
                           "the printer %1 is being updated; its option was not changed"))
                .arg(key);
        case Change::notReadBack:
            return platform::localized(QStringLiteral("the printer %1 did not take the change"))
                .arg(key);
    }
    // A value outside the listed changes gives no failure text.
    return std::nullopt;
}

}  // namespace

std::optional<QString> switchUsbSerial(const TBPrinters::PrinterList& printers, bool enable,
                                       std::chrono::milliseconds limitPerPrinter) {
    // All refusals are collected, not only the first, so one message names every printer that
    // blocks the run; for example, two refusals A and B read "A; B; nothing was changed".
    QStringList refusals;
    for (const auto& printer : printers) {
        if (const auto why = refusal(printer)) {
            refusals.append(*why);
        }
    }
    if (!refusals.isEmpty()) {
        return refusals.join(QStringLiteral("; ")) +
               platform::localized(QStringLiteral("; nothing was changed"));
    }
    for (const auto& printer : printers) {
        // Every printer reaching here passed refusal, which refuses any that is not a
        // TBUSBPrinterTVK, so the cast holds.
        auto family = std::static_pointer_cast<TBUSBPrinterTVK>(printer);
        if (family->usbISerial() == enable) {
            continue;  // already so: nothing to write, no power cycle
        }
        // Shared: a change that ends after the limit still has somewhere to say so.
        auto ended = std::make_shared<std::optional<Change>>();
        // The callback stores the outcome in the shared optional, which the wait below polls.
        family->setEnabledUSBSerial(enable, [ended](Change change) { *ended = change; });
        // On a timeout the function returns at once: later printers stay untouched and earlier
        // ones stay switched.
        if (!platform::runMainQueueUntil([&ended] { return ended->has_value(); },
                                         limitPerPrinter)) {
            return platform::localized(
                       QStringLiteral("the printer %1 did not finish the change in time"))
                .arg(printer->keyUSBdevice());
        }
        // **ended unwraps the shared_ptr and then the optional, which holds a value because the
        // wait succeeded.
        if (const auto failed = failureText(printer->keyUSBdevice(), **ended)) {
            return failed;
        }
    }
    // None means every printer now has the state asked for.
    return std::nullopt;
}
