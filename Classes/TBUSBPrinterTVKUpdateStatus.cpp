// What the update steps share: the stored update status, the progress text
// shown as the printer status, and the poll that waits for a status code.

#include <chrono>

#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "protocol/StatusText.h"

namespace {

constexpr std::chrono::milliseconds kStatusPollPause{500};
// A printer that has not reached the wanted status after this long is not
// going to by itself; the update's own limits take over from there.
constexpr std::chrono::seconds kStatusPollLimit{120};

}  // namespace

void TBUSBPrinterTVK::setFirmwareUpdateStatus(int status) {
    platform::DispatchQueue::main()->async([self = selfPointer(), status] {
        const DeviceInfoDictionaryPtr dictionary = self->deviceInfoDict();
        dictionary->setObjectForKey(status, FirmwareUpdateStatus::kKey);
        platform::NSLog(QStringLiteral("writing key:%1 for dict:%2")
                            .arg(self->keyUSBdevice(), dictionary->description()));
        setDeviceInfo(dictionary, self->keyUSBdevice());
    });
}

std::optional<int> TBUSBPrinterTVK::storedFirmwareUpdateStatus() const {
    const QVariant value = deviceInfoDict()->objectForKey(FirmwareUpdateStatus::kKey);
    if (!value.isValid()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const int status = value.toInt(&isNumber);
    // Anything but a number is an unknown status, cleaned up like status 3.
    return isNumber ? status : 0;
}

bool TBUSBPrinterTVK::betweenRestarts() const {
    const std::optional<int> stored = storedFirmwareUpdateStatus();
    return stored == FirmwareUpdateStatus::firmwareStatusAwaitingUpdateMode ||
           stored == FirmwareUpdateStatus::firmwareStatusProgramming;
}

void TBUSBPrinterTVK::setOverridePrinterStatus(const QString& text) {
    platform::NSLog(QStringLiteral("forcing printer status string to \"%1\"").arg(text));
    platform::DispatchQueue::main()->async(
        [self = selfPointer(), text] { self->setPrinterStatus(text); });
}

void TBUSBPrinterTVK::waitForPrinterStatusCode(const QString& wantedCode) {
    pollPrinterStatus(weakSelfPointer(), wantedCode,
                      platform::DispatchQueue::Clock::now() + kStatusPollLimit);
}

// Each attempt holds the printer only while it runs: the poll ends with its
// device object (the printer leaves the bus during an update), and the pause
// between attempts is a posted delay, never a sleep on a queue.
void TBUSBPrinterTVK::pollPrinterStatus(const std::weak_ptr<TBUSBPrinterTVK>& weak,
                                        const QString& wantedCode,
                                        platform::DispatchQueue::Clock::time_point giveUpAt) {
    const auto self = weak.lock();
    if (!self) {
        return;
    }
    if (platform::DispatchQueue::Clock::now() >= giveUpAt) {
        platform::NSLog(QStringLiteral("stopped waiting for printer status \"%1\" on %2")
                            .arg(wantedCode, QString::fromUtf8(self->descriptionUTF8())));
        self->closeInterface(nullptr);
        return;
    }
    const auto again = [weak, wantedCode, giveUpAt] {
        platform::DispatchQueue::main()->asyncAfter(kStatusPollPause, [weak, wantedCode, giveUpAt] {
            pollPrinterStatus(weak, wantedCode, giveUpAt);
        });
    };
    self->openInterface([weak, wantedCode, again](IOReturn result) {
        const auto printer = weak.lock();
        if (!printer) {
            return;
        }
        if (result != platform::usb::kIOReturnSuccess) {
            again();
            return;
        }
        printer->getPrinterStatus([weak, wantedCode, again](const QString& code) {
            if (stringForMVStatusString(code) != stringForMVStatusString(wantedCode)) {
                again();
                return;
            }
            // Each attempt opened the interface; once there, nothing is
            // left to wait for, and the system's printer driver has it back.
            if (const auto reached = weak.lock()) {
                reached->closeInterface(nullptr);
            }
        });
    });
}
