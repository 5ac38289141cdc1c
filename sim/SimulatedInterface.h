#pragma once

#include <cstdint>
#include <memory>

#include "platform/usb/UsbInterface.h"

namespace sim {

class BusCore;
struct DeviceRecord;

// One client's handle to a simulated device's interface, valid for the
// arrival it was made in: once the device leaves, every call answers
// kIOReturnNoDevice. Bulk transfers need the handle open; control requests
// on the default pipe do not.
class SimulatedInterface final : public platform::usb::UsbInterface {
  public:
    using IOReturn = platform::usb::IOReturn;

    SimulatedInterface(std::shared_ptr<BusCore> core, std::shared_ptr<DeviceRecord> record,
                       std::uint64_t arrival);
    // Like a closing client, lets go of the interface.
    ~SimulatedInterface() override;

    IOReturn getInterfaceClass(std::uint8_t& interfaceClass) override;
    IOReturn getInterfaceSubClass(std::uint8_t& interfaceSubClass) override;
    IOReturn getDeviceVendor(std::uint16_t& vendor) override;
    IOReturn getDeviceProduct(std::uint16_t& product) override;
    IOReturn getLocationID(std::uint32_t& locationID) override;
    IOReturn getDevice(platform::usb::Service& device) override;
    IOReturn getConfigurationValue(std::uint8_t& value) override;
    IOReturn getInterfaceNumber(std::uint8_t& number) override;
    IOReturn getAlternateSetting(std::uint8_t& setting) override;

    // Succeeds when nobody holds the interface, when this handle already
    // does, or when the other application holds it and lets go.
    IOReturn usbInterfaceOpenSeize() override;
    IOReturn usbInterfaceClose() override;

    IOReturn getNumEndpoints(std::uint8_t& count) override;
    IOReturn getPipeProperties(std::uint8_t pipeRef,
                               platform::usb::PipeProperties& properties) override;
    IOReturn writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                         std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override;
    // Takes bytes from the oldest transfer the device has for the host only,
    // so one read never joins two of the device's transfers.
    IOReturn readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                        std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override;
    IOReturn controlRequestTO(platform::usb::DeviceRequest& request) override;
    IOReturn clearPipeStallBothEnds(std::uint8_t pipeRef) override;

  private:
    // Locked: whether a bulk transfer on the pipe may start, and the pipe.
    IOReturn pipeReady(std::uint8_t pipeRef, std::uint8_t direction,
                       platform::usb::PipeProperties& pipe) const;
    bool holdsInterface() const;

    std::shared_ptr<BusCore> _core;
    std::shared_ptr<DeviceRecord> _record;
    const std::uint64_t _arrival;
    const std::uint64_t _client;
};

}  // namespace sim
