#pragma once

#include <cstdint>
#include <memory>

#include "platform/usb/UsbDevice.h"

namespace sim {

class BusCore;
struct DeviceRecord;

// One client's handle to a whole simulated device, valid for the arrival it
// was made in. Reset and re-enumeration need the device open.
class SimulatedDeviceInterface final : public platform::usb::UsbDevice {
  public:
    using IOReturn = platform::usb::IOReturn;

    SimulatedDeviceInterface(std::shared_ptr<BusCore> core, std::shared_ptr<DeviceRecord> record,
                             std::uint64_t arrival);
    ~SimulatedDeviceInterface() override;

    IOReturn usbDeviceOpen() override;
    IOReturn usbDeviceClose() override;
    IOReturn resetDevice() override;
    // Success; the device leaves at once and returns after the bus's
    // re-enumeration delay.
    IOReturn usbDeviceReEnumerate(std::uint32_t options) override;
    IOReturn usbGetManufacturerStringIndex(std::uint8_t& index) override;
    IOReturn usbGetProductStringIndex(std::uint8_t& index) override;
    IOReturn usbGetSerialNumberStringIndex(std::uint8_t& index) override;

  private:
    // Locked: kIOReturnSuccess when the device is current and open through this handle.
    IOReturn openHere() const;

    std::shared_ptr<BusCore> _core;
    std::shared_ptr<DeviceRecord> _record;
    const std::uint64_t _arrival;
    const std::uint64_t _client;
};

}  // namespace sim
