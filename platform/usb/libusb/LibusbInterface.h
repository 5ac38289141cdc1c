#pragma once

#include <memory>

#include "platform/usb/UsbInterface.h"

namespace platform::usb::libusb {

class InterfaceClaim;
class LibusbCore;
struct InterfaceDescription;
struct ServiceEntry;

// One client's handle to an interface of a libusb device, valid for the
// arrival it was made in. Identity comes from the descriptors read at
// arrival; the device is opened on the first request that needs it. Bulk
// transfers need the interface claimed; control requests do not.
class LibusbInterface final : public UsbInterface {
  public:
    LibusbInterface(std::shared_ptr<LibusbCore> core, std::shared_ptr<ServiceEntry> entry,
                    Service service);
    ~LibusbInterface() override;

    IOReturn getInterfaceClass(std::uint8_t& interfaceClass) override;
    IOReturn getInterfaceSubClass(std::uint8_t& interfaceSubClass) override;
    IOReturn getDeviceVendor(std::uint16_t& vendor) override;
    IOReturn getDeviceProduct(std::uint16_t& product) override;
    IOReturn getLocationID(std::uint32_t& locationID) override;
    IOReturn getDevice(Service& device) override;
    IOReturn getConfigurationValue(std::uint8_t& value) override;
    IOReturn getInterfaceNumber(std::uint8_t& number) override;
    IOReturn getAlternateSetting(std::uint8_t& setting) override;

    IOReturn usbInterfaceOpenSeize() override;
    IOReturn usbInterfaceClose() override;

    IOReturn getNumEndpoints(std::uint8_t& count) override;
    IOReturn getPipeProperties(std::uint8_t pipeRef, PipeProperties& properties) override;
    IOReturn writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                         std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override;
    IOReturn readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                        std::uint32_t noDataTimeout, std::uint32_t completionTimeout) override;
    IOReturn controlRequestTO(DeviceRequest& request) override;
    IOReturn clearPipeStallBothEnds(std::uint8_t pipeRef) override;

  private:
    // Runs read on the interface's description while the device is attached.
    template <typename Read>
    IOReturn describe(Read read) const;
    IOReturn bulkTransfer(std::uint8_t pipeRef, std::uint8_t direction, void* data,
                          std::uint32_t& size, std::uint32_t noDataTimeout,
                          std::uint32_t completionTimeout);

    // Declared first: the entry and the claim hold libusb objects.
    const std::shared_ptr<LibusbCore> _core;
    const std::shared_ptr<ServiceEntry> _entry;
    const Service _service;
    const InterfaceDescription& _interface;
    const std::shared_ptr<InterfaceClaim> _claim;
};

}  // namespace platform::usb::libusb
