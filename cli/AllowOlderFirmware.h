/*
 * Turns on the user default that lets older firmware be installed for as long as one object lives,
 * and when it ends writes back the value it found, or removes the key if there was none; built
 * with false it touches nothing.
 */
#pragma once

#include <QVariant>

#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/UserDefaults.h"

// "installOlderFirmwareVersion" for this run only.
class AllowOlderFirmware {
  public:
    explicit AllowOlderFirmware(bool allow) : _allow(allow) {
        if (!_allow) {
            return;
        }
        auto& defaults = platform::UserDefaults::standard();
        // An invalid variant here means the key was unset, which the destructor answers with a
        // removal rather than a write.
        _previous = defaults.objectForKey(kInstallOlderFirmwareVersionKey);
        defaults.setBool(true, kInstallOlderFirmwareVersionKey);
    }
    ~AllowOlderFirmware() {
        if (!_allow) {
            return;
        }
        auto& defaults = platform::UserDefaults::standard();
        if (_previous.isValid()) {
            defaults.setObject(_previous, kInstallOlderFirmwareVersionKey);
        } else {
            defaults.removeObject(kInstallOlderFirmwareVersionKey);
        }
    }
    AllowOlderFirmware(const AllowOlderFirmware&) = delete;
    AllowOlderFirmware& operator=(const AllowOlderFirmware&) = delete;

  private:
    bool _allow;
    QVariant _previous;
};
